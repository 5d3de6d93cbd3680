/*
 * Runs the real q48ctl through CliFixture and checks that each kind of failure ends with its own
 * exit code. Command-line mistakes give 2, no device found, a refused connection or a lost device
 * give 3, a device that stalls past the timeout gives 4, a device that fails a step gives 1, and
 * bad or missing files give 5. Tests that need a mixer start a simulator with --fault options that
 * cause the failure, then match fragments of the expected message in stdout or stderr. The frames
 * the simulator recorded show that runs refused on a file sent nothing.
 */
#include "CliFixture.h"

#include "link/CommandCodes.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

using namespace q48;
using namespace q48::test;

namespace {

using CliExitCodes = CliFixture;

// Mistakes on the command line end at once with 2 and a message; nothing is connected.
TEST_F(CliExitCodes, UsageErrorsNameTheMistake)
{
    // Each case pairs an argument list with a fragment its error must contain, such as the option
    // at fault or the rule broken; slot 49, for instance, is refused with the text "slots 1 to
    // 48".
    const struct {
        QStringList args;
        const char *says;
    } cases[] = {
        {{}, "No command"},
        {{QStringLiteral("frobnicate")}, "Unknown command"},
        {{QStringLiteral("presets"), QStringLiteral("list"), QStringLiteral("--kind"),
          QStringLiteral("reverb")},
         "--kind"},
        {{QStringLiteral("presets"), QStringLiteral("delete"), QStringLiteral("--kind"),
          QStringLiteral("geq"), QStringLiteral("--slot"), QStringLiteral("49")},
         "slots 1 to 48"},
        {{QStringLiteral("presets"), QStringLiteral("save"), QStringLiteral("--kind"), QStringLiteral("dsp"),
          QStringLiteral("--slot"), QStringLiteral("1"), QStringLiteral("--name"), QStringLiteral("ab")},
         "--channel is required"},
        {{QStringLiteral("presets"), QStringLiteral("read"), QStringLiteral("--kind"), QStringLiteral("dfx"),
          QStringLiteral("--slot"), QStringLiteral("1")},
         "-o FILE"},
        {{QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"), QStringLiteral("m.ept")},
         "--yes"},
        {{QStringLiteral("firmware"), QStringLiteral("program"), QStringLiteral("--utype"),
          QStringLiteral("7")},
         "--utype"},
        {{QStringLiteral("dsp"), QStringLiteral("read"), QStringLiteral("--dsp"), QStringLiteral("3")},
         "--dsp"},
        {{QStringLiteral("memory"), QStringLiteral("import")}, "one FILE"},
        {{QStringLiteral("discover"), QStringLiteral("--slot"), QStringLiteral("1")}, "slot"},
    };
    // No simulator runs in this test, so every case must fail on its arguments alone; 15 s bounds
    // each run in case one does not.
    for (const auto &c : cases) {
        const CliRun r = run(c.args, 15000);
        // All cases share one loop, so the joined arguments label the case that failed.
        EXPECT_EQ(r.exitCode, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        // A usage error prints nothing on stdout; its message goes to stderr only.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // --help is the contrast: it exits 0 and prints its usage on stdout.
    const CliRun help = run({QStringLiteral("presets"), QStringLiteral("write"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("presets write --kind K")));
}

TEST_F(CliExitCodes, NoDeviceRefusedOrLostGiveThree)
{
    // Search that hears nothing: discovery is aimed at loopback port 9, where no simulator was
    // started, the UDP port is left to the system (0), the serial port list is empty, and
    // --timeout 2 keeps the wait short.
    const CliRun none =
        run({QStringLiteral("presets"), QStringLiteral("list"), QStringLiteral("--search-address"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--search-port"), QStringLiteral("9"),
             QStringLiteral("--udp-port"), QStringLiteral("0"), QStringLiteral("--serial-ports"), QString(),
             QStringLiteral("--timeout"), QStringLiteral("2"), QStringLiteral("--lib"), lib()});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(none.err.contains(QStringLiteral("No device found"))) << none.err.toStdString();

    // A port nobody listens on: take a free one and let it go.
    quint16 closed = 0;
    {
        // Listening with no port asks the system for a free one; the server is destroyed at the
        // closing brace, so nothing listens there when q48ctl connects.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closed = server.serverPort();
    }
    // Connecting straight to that closed port is refused, which also gives exit 3 with a message
    // of its own.
    const CliRun refused = run({QStringLiteral("presets"), QStringLiteral("list"), QStringLiteral("--device"),
                                QStringLiteral("127.0.0.1:%1").arg(closed), QStringLiteral("--lib"), lib(),
                                QStringLiteral("--timeout"), QStringLiteral("5")});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Cannot connect"))) << refused.err.toStdString();

    // The device goes away in the middle of an export.
    startSim({QStringLiteral("--fault"), QStringLiteral("stream-delay:100")});
    // The simulator runs with a stream-delay fault so the export is still running when the loop
    // below sees packet 3/30; QProcess is used directly because run() waits for the end.
    QProcess process;
    process.start(ctlPath(),
                  QStringList{QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"),
                              file(QStringLiteral("m.ept")), QStringLiteral("--yes")} +
                      device());
    // Stderr is read in 50 ms steps until the progress shows packet 3/30, the process exits, or 30
    // s pass.
    QDeadlineTimer deadline(30000);
    QByteArray err;
    while (!deadline.hasExpired() && !err.contains("packet 3/30") &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
    }
    // Stopping the simulator mid-export takes the device away; q48ctl must notice and exit by
    // itself.
    sim->stop();
    // A q48ctl still running after 30 s is killed so the test ends.
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(5000);
    // Stderr written after the loop ends is appended, so the "was lost" message is not missed.
    err += process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("was lost")) << err.toStdString();
    // A lost export leaves no file behind, not even a partial one.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("m.ept"))));
}

TEST_F(CliExitCodes, StalledDeviceTimesOutNamingTheMessage)
{
    // With stall:5 the simulator stops answering partway; the expected error names the message
    // q48ctl was waiting for, packet 6 of 30 of the export.
    startSim({QStringLiteral("--fault"), QStringLiteral("stall:5")});
    const CliRun r =
        run(QStringList{QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"),
                        file(QStringLiteral("m.ept")), QStringLiteral("--yes"), QStringLiteral("--timeout"),
                        QStringLiteral("2"), QStringLiteral("--json")} +
            device());
    // Exit 4 marks the timeout; --timeout 2 keeps the wait short.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(QStringLiteral("memory export packet 6/30"))) << r.err.toStdString();
    // With --json, stdout holds exactly one object even on failure, and it carries the same exit
    // code.
    ASSERT_EQ(r.json().size(), 1);
    EXPECT_EQ(r.json()[0].value(QStringLiteral("exit")).toInt(), 4);
}

TEST_F(CliExitCodes, DeviceFailuresGiveOne)
{
    // Four 3000-byte images go into the lib folder; the first is expected to take 3 packets.
    writeImages(3000);
    // Two faults at once, fail-packet:1:1 and not-ready:3, and a 1 s reboot to keep the run short;
    // the second output line must report a failure and the fourth "not ready" with 0 packets.
    startSim({QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--fault"),
              QStringLiteral("fail-packet:1:1"), QStringLiteral("--fault"), QStringLiteral("not-ready:3")});
    const CliRun fw = run(QStringList{QStringLiteral("firmware"), QStringLiteral("program"),
                                      QStringLiteral("--reboot-delay"), QStringLiteral("1"),
                                      QStringLiteral("--image-pause-ms"), QStringLiteral("50")} +
                          device());
    // A device-side failure gives exit 1, yet q48ctl still prints one line per image, four in all.
    EXPECT_EQ(fw.exitCode, 1) << fw.err.toStdString();
    const QStringList lines = fw.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(": programmed, 3 packets")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(": failed"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral(": not ready, 0 packets"))) << lines[3].toStdString();

    // A damaged export is not saved.
    sim->stop();
    // A fresh simulator with export-drop:7; the error names packet 7 as missing, and the exit is
    // 1, a device failure, not the 3 of a lost device.
    startSim({QStringLiteral("--fault"), QStringLiteral("export-drop:7")});
    const CliRun ex =
        run(QStringList{QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"),
                        file(QStringLiteral("m.ept")), QStringLiteral("--yes")} +
            device());
    EXPECT_EQ(ex.exitCode, 1);
    EXPECT_TRUE(ex.err.contains(QStringLiteral("packet 7 did not arrive"))) << ex.err.toStdString();
    // The damaged export is not written to m.ept.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("m.ept"))));
}

// Bad files end with 5 and send nothing.
TEST_F(CliExitCodes, FileErrorsGiveFiveAndSendNothing)
{
    // One simulator serves every case here; each must be refused on its file before anything is
    // sent, which the frame checks at the end prove.
    startSim();
    // 50 bytes of 'x' are not a DSP channel preset, so the write is refused with exit 5.
    const QString shortPreset = file(QStringLiteral("short.sDsp"));
    QFile f(shortPreset);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(50, 'x'));
    f.close();
    const CliRun preset =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("write"), QStringLiteral("--kind"),
                        QStringLiteral("dsp"), QStringLiteral("--channel"), QStringLiteral("CH01"),
                        shortPreset, QStringLiteral("--yes")} +
            device());
    EXPECT_EQ(preset.exitCode, 5);
    EXPECT_TRUE(preset.err.contains(QStringLiteral("not a DSP Channel preset file")))
        << preset.err.toStdString();

    // A whole-sized memory file whose packets are not memory export frames.
    const QString damaged = file(QStringLiteral("bad.ept"));
    QFile m(damaged);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    // A 16-character text header plus 113768 filler bytes: the same total as a good export in the
    // fleet tests (16 + 113768), so the size alone does not reject it.
    m.write(QByteArray("Q48MemoryExport-") + QByteArray(113768, '\x5A'));
    m.close();
    const CliRun memory = run(
        QStringList{QStringLiteral("memory"), QStringLiteral("import"), damaged, QStringLiteral("--yes")} +
        device());
    EXPECT_EQ(memory.exitCode, 5) << memory.err.toStdString();

    // An export into a folder that does not exist is a file error, 5, not a device error.
    const CliRun unwritable =
        run(QStringList{QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"),
                        file(QStringLiteral("no/such/folder/m.ept")), QStringLiteral("--yes")} +
            device());
    EXPECT_EQ(unwritable.exitCode, 5);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("does not exist"))) << unwritable.err.toStdString();

    // This test wrote no images, so firmware programming is refused with exit 5 and the message
    // names MB0126001505, the first name writeImages would create.
    const CliRun noImages =
        run(QStringList{QStringLiteral("firmware"), QStringLiteral("program")} + device());
    EXPECT_EQ(noImages.exitCode, 5);
    EXPECT_TRUE(noImages.err.contains(QStringLiteral("MB0126001505"))) << noImages.err.toStdString();

    // A mistyped --lib (the last one given counts) is refused, not created with a default Ver.ini.
    const QString mistyped = file(QStringLiteral("lbi"));
    // --lib is given twice: device() passes the real folder and the mistyped one follows, so this
    // checks that the later one is used.
    const CliRun badLib = run(QStringList{QStringLiteral("firmware"), QStringLiteral("program")} + device() +
                              QStringList{QStringLiteral("--lib"), mistyped});
    EXPECT_EQ(badLib.exitCode, 5);
    EXPECT_TRUE(badLib.err.contains(QStringLiteral("does not exist"))) << badLib.err.toStdString();
    // The mistyped folder must not be created as a side effect.
    EXPECT_FALSE(QFileInfo::exists(mistyped));

    // Across all the refused runs, the simulator recorded no preset write, memory import or
    // firmware prepare frame.
    EXPECT_TRUE(framesWithCommand(CMD_WRITE_PRESET).isEmpty());
    EXPECT_TRUE(framesWithCommand(CMD_MEMORY_IMPORT).isEmpty());
    EXPECT_TRUE(framesWithCommand(CMD_FW_PREPARE).isEmpty());
}

} // namespace
