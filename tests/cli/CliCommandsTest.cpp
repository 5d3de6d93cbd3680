/*
 * Runs the q48ctl binary against a simulator that CliFixture starts, checking the printed text,
 * JSON lines, exit codes and the frames the simulator recorded. Each case starts the simulator,
 * then runs commands in order, and later runs depend on what earlier ones left behind: a saved
 * name, a written file, an exported memory image. device() and lib() supply the link and
 * lib-folder arguments, and file() names a path in the test folder. Frame payloads are checked as
 * hex strings, where two characters make one byte.
 */
#include "CliFixture.h"

#include "link/CommandCodes.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

using namespace q48;
using namespace q48::test;

namespace {

using CliCommands = CliFixture;

TEST_F(CliCommands, DiscoverPicksTheMixerAndAllListsEveryLink)
{
    // startSim is given true in both cases here that use sim->serialPath().
    startSim({}, true);
    const QStringList search{QStringLiteral("--search-address"),
                             QStringLiteral("127.0.0.1"),
                             QStringLiteral("--search-port"),
                             QString::number(sim->udpPort()),
                             QStringLiteral("--udp-port"),
                             QStringLiteral("0"),
                             QStringLiteral("--tcp-port"),
                             QString::number(sim->tcpPort()),
                             QStringLiteral("--lib"),
                             lib()};

    // Without --all, discovery prints one line naming the link it picked: the simulator's TCP port
    // on loopback.
    const CliRun one = run(QStringList{QStringLiteral("discover"), QStringLiteral("--serial-ports"),
                                       QString(), QStringLiteral("--timeout"), QStringLiteral("10")} +
                           search);
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(one.out.trimmed(), QStringLiteral("tcp 127.0.0.1:%1").arg(sim->tcpPort()));

    const CliRun all = run(QStringList{QStringLiteral("discover"), QStringLiteral("--all"),
                                       QStringLiteral("--json"), QStringLiteral("--serial-ports"),
                                       sim->serialPath(), QStringLiteral("--timeout"), QStringLiteral("3")} +
                           search);
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    QStringList links;
    // Each JSON object gives a link type and a device. The pairs are sorted so the order in which
    // links answer does not matter.
    for (const QJsonObject &o : all.json())
        links << o.value(QStringLiteral("link")).toString() + QLatin1Char(' ') +
                     o.value(QStringLiteral("device")).toString();
    links.sort();
    EXPECT_EQ(links,
              (QStringList{QStringLiteral("serial ") + sim->serialPath(), QStringLiteral("tcp 127.0.0.1")}));
}

TEST_F(CliCommands, PresetsSaveDeleteAndListShowTheDeviceNames)
{
    startSim();
    const CliRun save =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("save"), QStringLiteral("--kind"),
                        QStringLiteral("DSP"), QStringLiteral("--slot"), QStringLiteral("3"),
                        QStringLiteral("--channel"), QStringLiteral("ch02"), QStringLiteral("--name"),
                        QStringLiteral("Vocal Lead")} +
            device());
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    // The slot is printed with three digits before the name: slot 3 becomes "003.".
    EXPECT_EQ(save.out.trimmed(), QStringLiteral("003.Vocal Lead"));
    // mid(20, 4) on the hex string is bytes 10 and 11 of the frame.
    const QList<QJsonObject> names = framesWithCommand(CMD_SAVE_PRESET_NAME);
    ASSERT_EQ(names.size(), 1);
    // Channel CH02 goes out as 2, slot 3 as 2.
    EXPECT_TRUE(names[0]
                    .value(QStringLiteral("hex"))
                    .toString()
                    .mid(20, 4)
                    .compare(QStringLiteral("0202"), Qt::CaseInsensitive) == 0)
        << names[0].value(QStringLiteral("hex")).toString().toStdString();

    const CliRun list =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("list"), QStringLiteral("--kind"),
                        QStringLiteral("dsp"), QStringLiteral("--json")} +
            device());
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QList<QJsonObject> lines = list.json();
    // Slots are numbered from 1 in the JSON, so row 2 is slot 3, the one just saved, and row 47 is
    // slot 48.
    ASSERT_EQ(lines.size(), 48);
    EXPECT_EQ(lines[2].value(QStringLiteral("name")).toString(), QStringLiteral("Vocal Lead"));
    EXPECT_EQ(lines[47].value(QStringLiteral("slot")).toInt(), 48);

    const CliRun del =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("delete"), QStringLiteral("--kind"),
                        QStringLiteral("dsp"), QStringLiteral("--slot"), QStringLiteral("3")} +
            device());
    ASSERT_EQ(del.exitCode, 0) << del.err.toStdString();
    // Deleting prints the slot's line again, still numbered 003 but without the old name.
    EXPECT_TRUE(del.out.startsWith(QStringLiteral("003."))) << del.out.toStdString();
    EXPECT_FALSE(del.out.contains(QStringLiteral("Vocal Lead")));

    const CliRun all = run(QStringList{QStringLiteral("presets"), QStringLiteral("list")} + device());
    ASSERT_EQ(all.exitCode, 0);
    // SkipEmptyParts drops blank lines, so only headers and slot lines are counted: 4 + 24 + 48 +
    // 104 + 48 = 228.
    const QStringList text = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Scene, DSP Channel, DFX, GEQ with a header each.
    EXPECT_EQ(text.size(), 4 + 24 + 48 + 104 + 48);
    EXPECT_EQ(text.first(), QStringLiteral("[Scene]"));
    EXPECT_TRUE(text.at(1).startsWith(QStringLiteral("001."))) << text.at(1).toStdString();
    // No NUL character may reach the printed names.
    EXPECT_FALSE(all.out.contains(QChar(0)));
}

TEST_F(CliCommands, PresetReadThenWriteOverTheSerialLink)
{
    startSim({}, true);
    const QStringList serial{QStringLiteral("--serial"), sim->serialPath(), QStringLiteral("--lib"), lib()};
    const CliRun read =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("read"), QStringLiteral("--kind"),
                        QStringLiteral("geq"), QStringLiteral("--slot"), QStringLiteral("2"),
                        QStringLiteral("-o"), file(QStringLiteral("eq")), QStringLiteral("--yes")} +
            serial);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The -o value "eq" comes back with the .sGEQ extension added for the GEQ kind.
    const QString saved = file(QStringLiteral("eq.sGEQ"));
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("saved ") + saved);
    // The file is expected to hold 16 + 44 = 60 bytes. The memory file below has the same 16 added
    // to its size.
    EXPECT_EQ(QFileInfo(saved).size(), 16 + 44);

    const CliRun write =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("write"), QStringLiteral("--kind"),
                        QStringLiteral("geq"), QStringLiteral("--channel"), QStringLiteral("SUB2"), saved,
                        QStringLiteral("--yes"), QStringLiteral("--json")} +
            serial);
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    // One written preset gives one JSON line, naming the channel it went to.
    ASSERT_EQ(write.json().size(), 1);
    EXPECT_EQ(write.json()[0].value(QStringLiteral("channel")).toString(), QStringLiteral("SUB2"));
    const QList<QJsonObject> writes = framesWithCommand(CMD_WRITE_PRESET);
    // mid(20, 2) is byte 10, the same offset the DSP save case reads for its channel.
    ASSERT_EQ(writes.size(), 1);
    // SUB2 is the third GEQ channel: byte 10 carries 3.
    EXPECT_EQ(writes[0].value(QStringLiteral("hex")).toString().mid(20, 2), QStringLiteral("03"));
}

TEST_F(CliCommands, MemoryExportThenImportSendsTheFileBack)
{
    startSim();
    const QString ept = file(QStringLiteral("all.ept"));
    const CliRun out = run(QStringList{QStringLiteral("memory"), QStringLiteral("export"),
                                       QStringLiteral("-o"), ept, QStringLiteral("--yes")} +
                           device());
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    // The whole memory image is 16 + 113768 = 113784 bytes.
    EXPECT_EQ(QFileInfo(ept).size(), 16 + 113768);

    const CliRun in = run(QStringList{QStringLiteral("memory"), QStringLiteral("import"), ept,
                                      QStringLiteral("--yes"), QStringLiteral("--json")} +
                          device());
    ASSERT_EQ(in.exitCode, 0) << in.err.toStdString();
    // An import is reported as 30 packets, and the simulator recorded exactly one import frame per
    // packet.
    EXPECT_EQ(in.json().value(0).value(QStringLiteral("packets")).toInt(), 30);
    EXPECT_EQ(framesWithCommand(CMD_MEMORY_IMPORT).size(), 30);
}

TEST_F(CliCommands, FirmwareProgramsFourImagesAndReportsWhatWasSent)
{
    // Each of the four images is written from 5000 and is expected to go out as 5 packets.
    writeImages(5000);
    // A simulator restart of 1 s matches --reboot-delay 1 and keeps the run short.
    startSim({QStringLiteral("--reboot-seconds"), QStringLiteral("1")});
    const CliRun fw =
        run(QStringList{QStringLiteral("firmware"), QStringLiteral("program"), QStringLiteral("--json"),
                        QStringLiteral("--reboot-delay"), QStringLiteral("1"),
                        QStringLiteral("--image-pause-ms"), QStringLiteral("50")} +
            device());
    ASSERT_EQ(fw.exitCode, 0) << fw.err.toStdString();
    EXPECT_TRUE(fw.err.isEmpty()) << fw.err.toStdString();
    const QList<QJsonObject> lines = fw.json();
    ASSERT_EQ(lines.size(), 4);
    sim->stop();
    // The summary keys its images by index as text, "0" to "3", in the order the program reports
    // them.
    const QJsonObject images = sim->summary().value(QStringLiteral("images")).toObject();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].value(QStringLiteral("result")).toString(), QStringLiteral("programmed"));
        EXPECT_EQ(lines[i].value(QStringLiteral("packets")).toInt(), 5);
        // The hash of what was sent is the hash of what the device received.
        EXPECT_EQ(lines[i].value(QStringLiteral("sha256")).toString(),
                  images.value(QString::number(i)).toObject().value(QStringLiteral("sha256")).toString());
    }
}

TEST_F(CliCommands, DspReadAndCArrayWriteTheirFiles)
{
    startSim();
    const QString bin = file(QStringLiteral("dsp2.bin"));
    const CliRun dsp = run(QStringList{QStringLiteral("dsp"), QStringLiteral("read"), QStringLiteral("--dsp"),
                                       QStringLiteral("2"), QStringLiteral("-o"), bin} +
                           device());
    ASSERT_EQ(dsp.exitCode, 0) << dsp.err.toStdString();
    // The file must exceed 322 × 200 = 64400 bytes.
    EXPECT_GT(QFileInfo(bin).size(), 322 * 200);
    // Nothing left behind but the file asked for.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("dsp2.bin"), QStringLiteral("lib")}));

    const QString out = file(QStringLiteral("array.cpp"));
    // carray gets no device arguments: it works only on the file just read and writes C source.
    const CliRun carray = run({QStringLiteral("carray"), QStringLiteral("--array"), QStringLiteral("1"), bin,
                               QStringLiteral("-o"), out});
    ASSERT_EQ(carray.exitCode, 0) << carray.err.toStdString();
    QFile source(out);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Only the presence of this one identifier is checked, not the array data.
    EXPECT_TRUE(source.readAll().contains("Trelk_LPC1763_APP"));
}

// The binary as a user meets it: by its full path, yet it names itself plainly.
TEST_F(CliCommands, VersionAndHelpNameTheProgramNotItsPath)
{
    const CliRun version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // --version prints the plain program name, the Q48_VERSION value and a newline, with no path.
    EXPECT_EQ(version.out, QStringLiteral("q48ctl " Q48_VERSION "\n"));

    const CliRun help = run({QStringLiteral("help"), QStringLiteral("dsp"), QStringLiteral("read")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: q48ctl dsp read --dsp 1|2")))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("Example:\n  q48ctl dsp read")));

    const CliRun overview = run({QStringLiteral("--help")});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.out.contains(QStringLiteral("Exit codes:\n  0  success\n")));
    // Neither help text may contain the build's binary folder, so running by full path leaks no
    // path into the usage lines.
    EXPECT_FALSE((help.out + overview.out).contains(QStringLiteral(Q48_BIN_DIR)));
}

} // namespace
