/*
 * Checks how parseStartOptions turns a command line into start options: the defaults with no
 * arguments, overrides given either as separate values or with '=', and the difference between an
 * absent and an empty serial port list. On a bad argument it returns nothing, fills error with
 * text naming the option, and leaves help empty. For --help it also returns nothing, but fills
 * help and leaves error empty, so callers tell the two apart by which string is set.
 */
#include "StartOptions.h"

#include <gtest/gtest.h>

namespace {

// Builds a command line as argv would hold it, with the program name as the first entry ahead of
// the given arguments.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out{QStringLiteral("q48tool")};
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

TEST(StartOptionsTest, DefaultsAreTheDocumentedEndpoints)
{
    QString error, help;
    const auto options = q48::parseStartOptions(args({}), &error, &help);
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->engineering);
    EXPECT_EQ(options->endpoints.searchAddress, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(options->endpoints.searchPort, 8000);
    EXPECT_EQ(options->endpoints.udpPort, 8000);
    EXPECT_EQ(options->endpoints.tcpPort, 5000);
    // No serial list given means the option is absent (nullopt), not an empty list.
    EXPECT_FALSE(options->endpoints.serialPorts.has_value());
}

TEST(StartOptionsTest, OverridesForLoopbackRuns)
{
    QString error, help;
    // Mixes the '--opt value' and '--opt=value' forms; the serial list '/tmp/a, /tmp/b' comes back
    // split at the comma with the space trimmed.
    const auto options = q48::parseStartOptions(
        args({"--engineering", "--search-address", "127.0.0.1", "--search-port", "18000", "--udp-port=0",
              "--tcp-port", "15000", "--serial-ports", "/tmp/a, /tmp/b"}),
        &error, &help);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_TRUE(options->engineering);
    EXPECT_EQ(options->endpoints.searchAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(options->endpoints.searchPort, 18000);
    EXPECT_EQ(options->endpoints.udpPort, 0); // any free port
    EXPECT_EQ(options->endpoints.tcpPort, 15000);
    EXPECT_EQ(options->endpoints.serialPorts,
              (QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
}

TEST(StartOptionsTest, EmptySerialListProbesNone)
{
    QString error, help;
    // An explicit empty value yields a present but empty list, unlike the absent list of the
    // defaults.
    const auto options = q48::parseStartOptions(args({"--serial-ports="}), &error, &help);
    ASSERT_TRUE(options);
    ASSERT_TRUE(options->endpoints.serialPorts.has_value());
    EXPECT_TRUE(options->endpoints.serialPorts->isEmpty());
}

// The endpoint values themselves are the core parser's; here only that the window's options
// reach it and its errors come back.
TEST(StartOptionsTest, BadValuesNameTheOption)
{
    const struct {
        std::initializer_list<const char *> argv;
        const char *mentions;
    } cases[] = {
        {{"--tcp-port", "0"}, "--tcp-port"},
        {{"--search-address", "mixer.local"}, "--search-address"},
        {{"--engineering=yes"}, "engineering"},
        {{"--no-such-option"}, "no-such-option"},
        {{"stray"}, "stray"},
        {{"--lib", "/nonexistent/q48-lib"}, "does not exist"},
        {{"--output-dir", "/nonexistent/q48-out"}, "q48-out"},
    };
    for (const auto &c : cases) {
        QString error, help;
        EXPECT_FALSE(q48::parseStartOptions(args(c.argv), &error, &help)) << c.mentions;
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
        // A failure must never also produce help text.
        EXPECT_TRUE(help.isEmpty());
    }
}

TEST(StartOptionsTest, HelpIsNotAnError)
{
    QString error, help;
    EXPECT_FALSE(q48::parseStartOptions(args({"--help"}), &error, &help));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(help.contains(QLatin1String("--serial-ports")));
}

} // namespace
