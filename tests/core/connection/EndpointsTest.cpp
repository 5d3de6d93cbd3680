/*
 * Checks how the endpoint command-line options become a DiscoveryEndpoints value, and how a typed
 * IPv4 address with an optional port is read. Each test goes through the local parse helper, which
 * registers the options, parses the arguments and passes the parser to endpointsFromParser. The
 * tests cover the defaults, trimming and list splitting, and values that are refused. A refused
 * value must name its option in the error and leave every field at its default. parseIpv4WithPort
 * is tested apart from the parser, case by case against a table.
 */
#include "connection/Endpoints.h"

#include <QCommandLineParser>
#include <gtest/gtest.h>

namespace q48 {
namespace {

// The parse itself is only EXPECTed, so a malformed argument list shows Qt's error text;
// endpointsFromParser is still called and its result returned either way.
DiscoveryEndpoints parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addEndpointOptions(parser);
    // QCommandLineParser takes the first argument as the program name, so one is put in front of
    // the test's own arguments.
    EXPECT_TRUE(parser.parse(QStringList{QStringLiteral("q48")} + arguments))
        << parser.errorText().toStdString();
    return endpointsFromParser(parser, error);
}

TEST(EndpointOptions, DefaultsAreTheMixersOwn)
{
    // Seeding the error with text proves that a successful read leaves it empty, not merely
    // untouched.
    QString error = QStringLiteral("stale");
    const DiscoveryEndpoints endpoints = parse({}, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(endpoints.searchAddress, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(endpoints.searchPort, 8000);
    EXPECT_EQ(endpoints.udpPort, 8000);
    EXPECT_EQ(endpoints.tcpPort, 5000);
    // Without --serial-ports the optional stays unset, which is distinct from the empty list in
    // the next test.
    EXPECT_FALSE(endpoints.serialPorts.has_value());
}

TEST(EndpointOptions, EveryOptionIsRead)
{
    QString error;
    // Shows that the address is trimmed and that a UDP port of 0 is accepted, unlike search or TCP
    // port 0. The serial value is split on commas, with spaces trimmed and empty entries dropped:
    // "/tmp/a, /tmp/b,,COM3" gives three names.
    const DiscoveryEndpoints endpoints =
        parse({"--search-address", " 127.0.0.1 ", "--search-port", "9000", "--udp-port", "0", "--tcp-port",
               "5001", "--serial-ports", "/tmp/a, /tmp/b,,COM3"},
              &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(endpoints.searchAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(endpoints.searchPort, 9000);
    EXPECT_EQ(endpoints.udpPort, 0);
    EXPECT_EQ(endpoints.tcpPort, 5001);
    EXPECT_EQ(endpoints.serialPorts, (QStringList{"/tmp/a", "/tmp/b", "COM3"}));
}

TEST(EndpointOptions, EmptySerialListMeansNoSweep)
{
    QString error;
    // An empty value yields a set but empty list, which the test name reads as no serial sweep at
    // all.
    const DiscoveryEndpoints endpoints = parse({"--serial-ports", ""}, &error);
    ASSERT_TRUE(endpoints.serialPorts.has_value());
    EXPECT_TRUE(endpoints.serialPorts->isEmpty());
}

struct BadOption {
    QStringList arguments;
    const char *option;
};

class EndpointOptionErrors : public ::testing::TestWithParam<BadOption> {};

TEST_P(EndpointOptionErrors, NameTheOptionAndFallBackToDefaults)
{
    QString error;
    const DiscoveryEndpoints endpoints = parse(GetParam().arguments, &error);
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().option))) << error.toStdString();
    // These two fields were not given, yet they are checked: one bad option drops the whole result
    // back to the defaults.
    EXPECT_EQ(endpoints.tcpPort, 5000);
    EXPECT_EQ(endpoints.searchAddress, QStringLiteral("255.255.255.255"));
}

// The address must be dotted IPv4 (no host names, octets up to 255, no IPv6). Search and TCP ports
// must be 1 to 65535, and a UDP port may be 0 but must be a whole non-negative number.
INSTANTIATE_TEST_SUITE_P(Cases, EndpointOptionErrors,
                         ::testing::Values(BadOption{{"--search-address", "mixer.local"}, "--search-address"},
                                           BadOption{{"--search-address", "256.1.1.1"}, "--search-address"},
                                           BadOption{{"--search-address", "::1"}, "--search-address"},
                                           BadOption{{"--search-port", "0"}, "--search-port"},
                                           BadOption{{"--search-port", "65536"}, "--search-port"},
                                           BadOption{{"--udp-port", "-1"}, "--udp-port"},
                                           BadOption{{"--udp-port", "80x"}, "--udp-port"},
                                           BadOption{{"--tcp-port", "0"}, "--tcp-port"},
                                           BadOption{{"--tcp-port", ""}, "--tcp-port"}));

TEST(TypedAddress, AnIpv4AddressWithAnOptionalPort)
{
    struct Case {
        const char *text;
        const char *address; // null: refused
        int port;
    };
    // Accepted forms take the default port when none is typed, and outer spaces are trimmed. Short
    // forms, a bare integer, port 0, ports above 65535, an empty port and a second colon are all
    // refused.
    for (const Case c :
         {Case{"192.168.1.20", "192.168.1.20", 5000}, Case{" 10.0.0.7:5001 ", "10.0.0.7", 5001},
          Case{"127.0.0.2:65535", "127.0.0.2", 65535}, Case{"", nullptr, 0}, Case{"10.1", nullptr, 0},
          Case{"167772161", nullptr, 0}, Case{"mixer.local", nullptr, 0}, Case{"10.0.0.256", nullptr, 0},
          Case{"10.0.0.7:0", nullptr, 0}, Case{"10.0.0.7:70000", nullptr, 0}, Case{"10.0.0.7:", nullptr, 0},
          Case{"10.0.0.7:50:1", nullptr, 0}, Case{"::1", nullptr, 0}}) {
        QString address;
        int port = 0;
        QString error;
        // 5000 is the port used when the text has none, as in the first case.
        const bool ok = parseIpv4WithPort(QString::fromLatin1(c.text), 5000, &address, &port, &error);
        EXPECT_EQ(ok, c.address != nullptr) << c.text;
        if (c.address) {
            EXPECT_EQ(address, QLatin1String(c.address)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
            EXPECT_TRUE(error.isEmpty()) << c.text;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}

} // namespace
} // namespace q48
