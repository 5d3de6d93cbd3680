/*
 * Tests loadVersionFile, which reads Ver.ini in the lib folder into TData's four version texts and
 * into a VersionInfo, and IniFile, the parser and writer it relies on. A missing file is written
 * out with the defaults in kDefaultFile. A file that can't be used leaves the defaults in place,
 * raises one prompt and makes the load return false. The fixture points `lib` into a temporary
 * folder that starts out absent; writeVerIni creates it, and loadAppConfig resets `info` so that
 * each case sees only its own lines. The cases pin the value rules: Delay's range, Utype's low
 * byte, quoting, trimming, keys matched without regard to case, and the accepted text encodings.
 */
#include "firmware/VersionFile.h"
#include "FakePrompts.h"
#include "firmware/IniFile.h"
#include "presets/TData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Lets googletest print QString values in failure messages as quoted text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace q48;
using namespace q48::test;

namespace {

// The exact bytes expected in a newly created Ver.ini, including the blank line between the
// sections.
const QByteArray kDefaultFile = "[ver]\n"
                                "MCU_VER=MCU_Firmware_1_V4.5\n"
                                "KEY_VER=MCU_Firmware_2_V2.8\n"
                                "DSP1_VER=DSP_Firmware_1_V4.0\n"
                                "DSP2_VER=DSP_Firmware_2_V4.0\n"
                                "\n"
                                "[App-config]\n"
                                "Ver=V1.0.1\n"
                                "Name=DigitalMixer Firmware UpdateTool\n"
                                "Url=https://www.tavrine.example\n"
                                "CompName=Tavrine Technical Group Ltd.\n"
                                "Utype=0\n"
                                "Delay=30\n";

class VersionFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString lib = dir.filePath("lib");
    FakePrompts prompts;
    TData data;
    VersionInfo info;

    void writeVerIni(const QByteArray &text)
    {
        QDir().mkpath(lib);
        QFile f(lib + "/Ver.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    bool load() { return loadVersionFile(lib, data, info, &prompts); }
    // Loads an App-config section holding just these lines.
    VersionInfo loadAppConfig(const QByteArray &lines)
    {
        writeVerIni("[App-config]\n" + lines + "\n");
        info = VersionInfo{};
        EXPECT_TRUE(load());
        return info;
    }
};

TEST_F(VersionFileTest, MissingFileIsCreatedWithTheDefaults)
{
    // A stale value proves that the defaults overwrite TData.
    data.mcuVer = "stale";
    ASSERT_TRUE(load()); // the lib folder does not exist yet either
    QFile f(lib + "/Ver.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(f.readAll(), kDefaultFile);

    EXPECT_EQ(info.caption(), "DigitalMixer Firmware UpdateTool V1.0.1");
    EXPECT_EQ(info.utype, 0);
    EXPECT_EQ(info.rebootDelay, 30);
    EXPECT_EQ(info.compName, "Tavrine Technical Group Ltd.");
    const QStringList texts{data.mcuVer, data.keyVer, data.dsp1Ver, data.dsp2Ver};
    EXPECT_EQ(texts, QStringList({"MCU_Firmware_1_V4.5", "MCU_Firmware_2_V2.8", "DSP_Firmware_1_V4.0",
                                  "DSP_Firmware_2_V4.0"}));
    EXPECT_TRUE(prompts.asked.isEmpty());

    // The next start reads what this one wrote.
    TData again;
    VersionInfo againInfo;
    // Cleared so the second load must take the name from the file, not from a default VersionInfo.
    againInfo.appName.clear();
    ASSERT_TRUE(loadVersionFile(lib, again, againInfo, &prompts));
    EXPECT_EQ(againInfo.caption(), info.caption());
    EXPECT_EQ(againInfo.appUrl, info.appUrl);
    EXPECT_EQ(again.dsp2Ver, data.dsp2Ver);
}

TEST_F(VersionFileTest, DelayHasAFloorAndNonNumbersGiveTheDefault)
{
    // A huge Delay overflowed a 32-bit millisecond count and sent image 1 into the restart.
    const std::pair<const char *, int> cases[] = {{"Delay=5", 28},
                                                  {"Delay=28", 28},
                                                  {"Delay=100", 100},
                                                  {"Delay=abc", 30},
                                                  {"Delay=", 30},
                                                  {"Delay=12x", 30},
                                                  {"", 30},
                                                  {"Delay=-40", 28},
                                                  {"Delay=3600", 3600},
                                                  {"Delay=3601", 3600},
                                                  {"Delay=2147484", 3600},
                                                  {"Delay=99999999999", 3600},
                                                  {"Delay=\"45\"", 45}};
    // Delay is kept within 28 to 3600: 5 and -40 rise to 28, and 3601 or more fall to 3600.
    // Anything that is not wholly a number (abc, an empty value, 12x, no line at all) gives 30,
    // and a quoted number is read.
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(loadAppConfig(line).rebootDelay, expected) << line;
}

TEST_F(VersionFileTest, UtypeKeepsOnlyItsLowByte)
{
    // Any number whose low byte is nonzero gives 1, otherwise 0: 256 gives 0, while 257 and -1
    // give 1. The key is matched without regard to case or blanks. A value in matching double or
    // single quotes is unquoted, and an unmatched quote makes it no number.
    const std::pair<const char *, int> cases[] = {
        {"Utype=1", 1},   {"Utype=7", 1},        {"Utype=2", 1},   {"Utype=0", 0},   {"", 0},
        {"Utype=256", 0}, {"Utype=257", 1},      {"Utype=x", 0},   {"Utype=-1", 1},  {"Utype=\"1\"", 1},
        {"utype='1'", 1}, {"UTYPE = \"1\" ", 1}, {"Utype=\"1", 0}, {"Utype=\"1'", 0}};
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(loadAppConfig(line).utype, expected) << line;
}

TEST_F(VersionFileTest, ValuesAreReadWholeWhateverTheFileLooksLike)
{
    // A UTF-8 byte-order mark, a comment line, CR LF line ends and blanks around the key and the
    // value; keys the file lacks keep their defaults.
    writeVerIni("\xEF\xBB\xBF; shipped with the tool\r\n"
                "[ver]\r\n"
                "  DSP2_VER =  DSP_Firmware_2_V9.9  \r\n"
                "[App-config]\r\n"
                "Name=Acme, Inc.\r\n"
                "Ver=\r\n"
                "Url=https://acme.example/a=b,c\r\n");
    ASSERT_TRUE(load());
    EXPECT_EQ(data.dsp2Ver, "DSP_Firmware_2_V9.9");
    EXPECT_EQ(data.mcuVer, "MCU_Firmware_1_V4.5");
    EXPECT_EQ(data.keyVer, "MCU_Firmware_2_V2.8");
    EXPECT_EQ(data.dsp1Ver, "DSP_Firmware_1_V4.0");
    EXPECT_EQ(info.appName, "Acme, Inc.");
    EXPECT_EQ(info.caption(), "Acme, Inc. "); // an empty Ver leaves the blank
    // Equals signs and commas after the first '=' stay in the value.
    EXPECT_EQ(info.appUrl, "https://acme.example/a=b,c");
    EXPECT_EQ(info.compName, "Tavrine Technical Group Ltd.");
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(VersionFileTest, TextIsDecodedAsTheWindowsIniClassDecodesIt)
{
    struct Case {
        QByteArray bytes;
        QString name;
    };
    // Bytes that form valid UTF-8 are decoded as UTF-8, with or without a BOM; other bytes are
    // decoded as Windows-1252, where 0x80 is the euro sign and 0x93/0x94 are curly quotes. One
    // pair of surrounding quotes is removed, keeping the blanks and quotes inside, and a lone
    // quote stays.
    const Case cases[] = {
        {"\xEF\xBB\xBF[App-config]\nName=Caf\xC3\xA9", QStringLiteral("Caf\u00E9")},       // UTF-8 with BOM
        {"Name=Caf\xC3\xA9 \xE2\x82\xAC", QStringLiteral("Caf\u00E9 \u20AC")},             // UTF-8
        {"Name=Caf\xE9 \x80 \x93x\x94", QStringLiteral("Caf\u00E9 \u20AC \u201Cx\u201D")}, // ANSI
        {"Name=\"  padded  \"", QStringLiteral("  padded  ")},
        {"Name=\"\"twice\"\"", QStringLiteral("\"twice\"")},
        {"Name=\"", QStringLiteral("\"")},
        {"Name=a\nname=b", QStringLiteral("a")}, // the first of two equal keys
    };
    for (const Case &c : cases) {
        // Adds the section header only when the case lacks one.
        writeVerIni((c.bytes.contains("[App-config]") ? "" : "[App-config]\n") + c.bytes + "\n");
        ASSERT_TRUE(load());
        EXPECT_EQ(info.appName, c.name) << c.bytes.toStdString();
    }
}

TEST_F(VersionFileTest, OversizedOrSpecialFilesAreRefusedAtOnce)
{
    QDir().mkpath(lib);
    const QString path = lib + "/Ver.ini";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A 2 GiB file has to be refused on its size alone.
        ASSERT_TRUE(f.resize(qint64(2) * 1024 * 1024 * 1024)); // sparse: costs no disk
    }
    info.rebootDelay = 99;
    EXPECT_FALSE(load());
    // The failed load still resets rebootDelay to the default 30.
    EXPECT_EQ(info.rebootDelay, 30);
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains("too large")) << prompts.messages()[0].toStdString();
    // The message gives the path with the platform's separators.
    EXPECT_TRUE(prompts.messages()[0].contains(QDir::toNativeSeparators(path)));
}

TEST(IniFile, WrittenValuesReadBackWhateverTheyHold)
{
    // Blanks at the edges, both kinds of quote, non-Latin letters, '=' and ';' must all come back
    // unchanged.
    const QString values[] = {"  blank ends ", "\"quoted\"", "'single'", "\"", "Caf\u00E9 \u03A9", "a=b; c"};
    IniFile ini;
    for (const QString &v : values)
        ini.setValue("s", "k" + QString::number(&v - values), v);
    IniFile back;
    back.parse(ini.text());
    for (const QString &v : values)
        EXPECT_EQ(back.value("s", "k" + QString::number(&v - values)), v);
}

TEST_F(VersionFileTest, UnwritableLibFolderIsReportedAndTheDefaultsUsed)
{
    // A plain file named "file" keeps file/lib from being created as a folder.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    lib = dir.filePath("file/lib");
    info.appName = "stale";
    EXPECT_FALSE(load());
    EXPECT_EQ(info.caption(), "DigitalMixer Firmware UpdateTool V1.0.1");
    EXPECT_EQ(data.dsp1Ver, "DSP_Firmware_1_V4.0");
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains("lib")) << prompts.messages()[0].toStdString();

    // Without anyone to tell, the defaults still apply.
    EXPECT_FALSE(loadVersionFile(lib, data, info, nullptr));
}

TEST_F(VersionFileTest, UnreadableFileIsReportedAndTheDefaultsUsed)
{
    QDir().mkpath(lib + "/Ver.ini"); // a folder where the file should be
    info.rebootDelay = 99;
    EXPECT_FALSE(load());
    EXPECT_EQ(info.rebootDelay, 30);
    // One prompt, and the defaults are restored as in the oversized case.
    EXPECT_EQ(prompts.messages().size(), 1);
}

TEST(IniFile, ParsesLeniently)
{
    IniFile ini;
    ini.parse("orphan=1\n"
              "[One]\n"
              "# comment\n"
              "a=b=c\n"
              "A=second\n"
              "noequals\n"
              "=nokey\n"
              "[two]\n"
              "x = 1, 2, 3\n"
              "[ONE]\n"
              "late=yes\n");
    // Keys that come before any section are dropped.
    EXPECT_FALSE(ini.contains("", "orphan"));
    EXPECT_EQ(ini.value("one", "a"), "b=c"); // the first occurrence wins
    EXPECT_EQ(ini.value("TWO", "X"), "1, 2, 3");
    // A section repeated with a different case adds its keys to the first one.
    EXPECT_EQ(ini.value("One", "late"), "yes");
    EXPECT_EQ(ini.value("One", "missing", "dflt"), "dflt");
    // A value that is not a whole integer gives the default.
    EXPECT_EQ(ini.intValue("two", "x", 7), 7);
}

TEST(IniFile, WrittenTextReadsBackIdentically)
{
    IniFile ini;
    ini.setValue("s", "name", "Acme, Inc.; [Ltd]");
    ini.setIntValue("s", "n", -12);
    ini.setValue("t", "empty", "");
    // Setting an existing key replaces its earlier value.
    ini.setValue("s", "name", "Acme, Inc.");
    IniFile back;
    back.parse(ini.text());
    EXPECT_EQ(back.value("s", "name"), "Acme, Inc.");
    EXPECT_EQ(back.intValue("s", "n", 0), -12);
    EXPECT_TRUE(back.contains("t", "empty"));
    // Writing, parsing and writing again gives the same text.
    EXPECT_EQ(back.text(), ini.text());
}

} // namespace
