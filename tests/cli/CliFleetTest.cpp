// q48ctl on several mixers at once: simulators on their own loopback ports and one on its pty.
#include "FleetFixture.h"

#include "CommandLine.h"
#include "fleet/FleetTarget.h"
#include "link/CommandCodes.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <csignal>
#include <unistd.h>

using namespace q48;
using namespace q48::test;

namespace {

using CliFleet = FleetFixture;

// Collects the distinct device fields of the given objects, sorted, so a test can compare which
// mixers appeared regardless of order or repeats; objects without a device field are skipped.
QStringList devicesOf(const QList<QJsonObject> &objects)
{
    QSet<QString> seen;
    for (const QJsonObject &o : objects)
        if (o.contains(QStringLiteral("device")))
            seen.insert(o.value(QStringLiteral("device")).toString());
    QStringList list(seen.begin(), seen.end());
    list.sort();
    return list;
}

// Takes the list by value, so a caller can sort a temporary or a copy.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// {device}: the address as reached, the port only when it is not 5000, the serial port's last
// path part; only safe characters, and unique in the run whatever the case.
TEST(FleetTargets, DeviceNamesAreSafeAndUniqueFileNames)
{
    // Default settings suffice: only the address, port or serial path decides the names.
    const CliSession::Settings base;
    // Two TCP targets differ only by port; two serial paths end in ttyQ48 and TTYQ48, which differ
    // only in case; the last path holds a space and a colon.
    QList<FleetTarget> targets{tcpTarget(base, QStringLiteral("10.0.0.7"), 5000),
                               tcpTarget(base, QStringLiteral("10.0.0.7"), 6000),
                               serialTarget(base, QStringLiteral("/dev/ttyUSB0")),
                               serialTarget(base, QStringLiteral("/tmp/a/ttyQ48")),
                               serialTarget(base, QStringLiteral("/tmp/b/TTYQ48")),
                               serialTarget(base, QStringLiteral("COM3")),
                               serialTarget(base, QStringLiteral("/dev/serial/by-id/usb-FTDI x:1"))};
    // assignFileNames fills fileName for the whole list at once, so each name is checked against
    // the others.
    assignFileNames(targets);
    QStringList names, files;
    for (const FleetTarget &t : targets) {
        names << t.name;
        files << t.fileName;
    }
    // The display name keeps the serial path whole and drops only the port 5000.
    EXPECT_EQ(names, (QStringList{"10.0.0.7", "10.0.0.7:6000", "/dev/ttyUSB0", "/tmp/a/ttyQ48",
                                  "/tmp/b/TTYQ48", "COM3", "/dev/serial/by-id/usb-FTDI x:1"}));
    // Worked cases: ":6000" becomes "_6000"; serial paths keep their last part; TTYQ48 matches
    // ttyQ48 when case is ignored and becomes TTYQ48-2; the space and colon in "usb-FTDI x:1"
    // become underscores.
    EXPECT_EQ(files, (QStringList{"10.0.0.7", "10.0.0.7_6000", "ttyUSB0", "ttyQ48", "TTYQ48-2", "COM3",
                                  "usb-FTDI_x_1"}));
    EXPECT_EQ(expandDevice(QStringLiteral("out/{device}/bk-{device}.ept"), targets[1]),
              QStringLiteral("out/10.0.0.7_6000/bk-10.0.0.7_6000.ept"));
}

// Every fleet command on three mixers over TCP and one over its pty, each mixer's output checked.
TEST_F(CliFleet, EveryCommandRunsOnFourMixersWithOutputsPerMixer)
{
    // 5000-byte images for the firmware step at the end of this test.
    writeImages(5000);
    const QStringList quickReboot{QStringLiteral("--reboot-seconds"), QStringLiteral("1")};
    // Four simulators with a 1 s reboot; the fourth is reached over its pty instead of TCP.
    startSims({quickReboot, quickReboot, quickReboot, quickReboot}, {false, false, false, true});
    // Sorted once, to compare with devicesOf, which sorts too.
    const QStringList all = sorted(names());

    // {device} in -o gives one file per mixer, and each GEQ preset file must be 16 + 44 bytes.
    const CliRun read = run(QStringList{"presets", "read", "--kind", "geq", "--slot", "2", "-o",
                                        file(QStringLiteral("{device}-eq")), "--yes", "--json"} +
                            targets());
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(devicesOf(read.json()), all);
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_EQ(QFileInfo(file(fileName(i) + QStringLiteral("-eq.sGEQ"))).size(), 16 + 44) << i;

    // The preset read from the first mixer is written to channel SUB2 on all four; every mixer
    // gets the same input file.
    const CliRun write = run(QStringList{"presets", "write", "--kind", "geq", "--channel", "SUB2",
                                         file(fileName(0) + QStringLiteral("-eq.sGEQ")), "--yes"} +
                             targets());
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();

    // Each mixer's export goes to its own bk-{device}.ept and must be 16 + 113768 bytes.
    const CliRun exported = run(
        QStringList{"memory", "export", "-o", file(QStringLiteral("bk-{device}.ept")), "--yes"} + targets());
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    for (size_t i = 0; i < sims.size(); ++i) {
        const QString ept = file(QStringLiteral("bk-%1.ept").arg(fileName(i)));
        EXPECT_EQ(QFileInfo(ept).size(), 16 + 113768) << i;
        // The summary names the file each mixer's export went to.
        EXPECT_TRUE(exported.out.contains(QRegularExpression(
            QStringLiteral("\n%1 +ok +0 +[0-9.]+ s +%2\n")
                .arg(QRegularExpression::escape(name(i)), QRegularExpression::escape(ept)))))
            << exported.out.toStdString();
    }

    // The first mixer's export is imported into all four.
    const CliRun imported =
        run(QStringList{"memory", "import", file(QStringLiteral("bk-%1.ept").arg(fileName(0))), "--yes"} +
            targets());
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();

    const CliRun list = run(QStringList{"presets", "list", "--kind", "dsp", "--json"} + targets());
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // Counts the non-summary JSON lines per device: each mixer must list 48 DSP presets.
    QMap<QString, int> lines;
    for (const QJsonObject &o : list.json())
        if (!o.contains(QStringLiteral("summary")))
            ++lines[o.value(QStringLiteral("device")).toString()];
    for (const QString &n : all)
        EXPECT_EQ(lines.value(n), 48) << n.toStdString();

    // DSP 1 is read from every mixer into its own file; only a lower bound, 322 * 200 bytes, is
    // checked.
    const CliRun dsp = run(
        QStringList{"dsp", "read", "--dsp", "1", "-o", file(QStringLiteral("dsp-{device}.bin"))} + targets());
    ASSERT_EQ(dsp.exitCode, 0) << dsp.err.toStdString();
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_GT(QFileInfo(file(QStringLiteral("dsp-%1.bin").arg(fileName(i)))).size(), 322 * 200) << i;

    const CliRun fw =
        run(QStringList{"firmware", "program", "--json", "--reboot-delay", "1", "--image-pause-ms", "50"} +
            targets());
    ASSERT_EQ(fw.exitCode, 0) << fw.err.toStdString();
    // Keyed by mixer name, as the lookups below use it.
    const QMap<QString, QJsonObject> summary = summaries(fw);
    for (size_t i = 0; i < sims.size(); ++i) {
        SCOPED_TRACE(name(i).toStdString());
        // Frame counts cover the whole test so far: the one preset write and the 30 import packets
        // sent earlier to each mixer.
        EXPECT_EQ(framesOf(i, CMD_WRITE_PRESET), 1);
        EXPECT_EQ(framesOf(i, CMD_MEMORY_IMPORT), 30);
        const QJsonObject s = summary.value(name(i));
        EXPECT_EQ(s.value(QStringLiteral("exit")).toInt(-1), 0);
        // Each mixer's summary lists four images.
        EXPECT_EQ(s.value(QStringLiteral("images")).toArray().size(), 4);
        // What each mixer received is what was sent to it.
        QStringList sent;
        // Each object of this mixer that has a sha256 is one image sent to it, in order.
        for (const QJsonObject &o : fw.json())
            if (o.value(QStringLiteral("device")).toString() == name(i) &&
                o.contains(QStringLiteral("sha256")))
                sent << o.value(QStringLiteral("sha256")).toString();
        // The simulator is stopped before its summary is read; that summary keys the images it
        // received by index, 0 to 3.
        sims[i]->stop();
        const QJsonObject images = sims[i]->summary().value(QStringLiteral("images")).toObject();
        // Four hashes per mixer, each matched against what the simulator received at the same
        // index.
        ASSERT_EQ(sent.size(), 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(sent[k],
                      images.value(QString::number(k)).toObject().value(QStringLiteral("sha256")).toString());
    }
}

// One mixer stalls or refuses a packet; the other three finish without waiting for it, and the
// run says which one failed and how.
TEST_F(CliFleet, OneMixerFailsWhileThreeSucceed)
{
    writeImages(5000);
    // Each case puts one fault on the second mixer (index 1). exit is that mixer's own expected
    // code, othersFirst whether its error must come after every other mixer's lines, and says a
    // fragment of its error.
    const struct {
        const char *fault;
        QStringList command;
        int exit;
        bool othersFirst; // the failure shows only after a wait the others need not sit out
        const char *says;
    } cases[] = {
        {"stall:5", {"memory", "export", "-o", "{device}.ept", "--yes"}, 4, true, "memory export packet"},
        {"stall:3",
         {"firmware", "program", "--reboot-delay", "1", "--image-pause-ms", "50"},
         4,
         true,
         "while waiting for the request after packet"},
        {"fail-packet:1:1",
         {"firmware", "program", "--reboot-delay", "1", "--image-pause-ms", "50"},
         1,
         false,
         "did not take every image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        // sims and serial are cleared so that every case starts four new simulators.
        sims.clear();
        serial.clear();
        const QStringList ok{QStringLiteral("--reboot-seconds"), QStringLiteral("1")};
        // Only the second simulator gets the fault; all four reboot in 1 s.
        startSims({ok, ok + QStringList{QStringLiteral("--fault"), QLatin1String(c.fault)}, ok, ok});
        // --timeout 3 bounds the stall cases. The run exits with 1 whenever one mixer fails, while
        // each summary keeps that mixer's own code, 4 for a timeout.
        const CliRun r = run(c.command + QStringList{"--json", "--timeout", "3"} + targets());
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QMap<QString, QJsonObject> summary = summaries(r);
        // Every mixer has a summary, the failed one too.
        ASSERT_EQ(summary.size(), 4) << r.out.toStdString();
        for (size_t i = 0; i < sims.size(); ++i)
            EXPECT_EQ(summary.value(name(i)).value(QStringLiteral("exit")).toInt(), i == 1 ? c.exit : 0) << i;
        EXPECT_EQ(summary.value(name(1)).value(QStringLiteral("result")).toString(),
                  QStringLiteral("failed"));
        EXPECT_TRUE(
            summary.value(name(1)).value(QStringLiteral("error")).toString().contains(QLatin1String(c.says)))
            << r.out.toStdString();
        // A stalled mixer's error is the last word of the run before the summary: the others
        // were done before it gave up.
        const QList<QJsonObject> lines = r.json();
        // error ends as the index of the last line with an error field, lastOk as the last line
        // from any other mixer; -1 means none was seen.
        qsizetype error = -1, lastOk = -1;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const QJsonObject &o = lines[k];
            if (o.contains(QStringLiteral("summary")))
                continue;
            if (o.contains(QStringLiteral("error")))
                error = k;
            else if (o.value(QStringLiteral("device")).toString() != name(1))
                lastOk = k;
        }
        EXPECT_GE(error, 0);
        // The fail-packet case fails without a wait, so its error may come before others finish;
        // order is checked only for the stalls.
        if (c.othersFirst) {
            EXPECT_GT(error, lastOk) << r.out.toStdString();
        }
        // The closing tally on stderr counts the three successes out of four.
        EXPECT_TRUE(r.err.contains(QStringLiteral("3 of 4 mixers succeeded."))) << r.err.toStdString();
    }
}

// --jobs 2: the third and fourth mixers start only when one of the first two is done.
TEST_F(CliFleet, JobsLimitsHowManyRunAtOnce)
{
    // The stream-delay fault keeps each export running long enough for the start order to show in
    // the progress.
    const QStringList slow{QStringLiteral("--fault"), QStringLiteral("stream-delay:20")};
    startSims({slow, slow, slow, slow});
    const CliRun r = run(
        QStringList{"memory", "export", "-o", file(QStringLiteral("{device}.ept")), "--yes", "--jobs", "2"} +
        targets());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Piped progress: a mixer's first line is its start, its "30/30" line its end.
    QMap<QString, qsizetype> first, last;
    // Piped stderr lines begin with "mixer: ", so section(": ", 0, 0) gives the mixer; the first
    // line per mixer marks its start, its "packet 30/30" line its end.
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString mixer = lines[k].section(QStringLiteral(": "), 0, 0);
        if (!first.contains(mixer))
            first.insert(mixer, k);
        if (lines[k].contains(QStringLiteral("packet 30/30")))
            last.insert(mixer, k);
    }
    // With two jobs, the earlier end among the first two mixers frees the first slot: the second
    // mixer must start before it, the third and fourth after. value() gives 0 for a mixer that
    // printed no such line, which fails these checks.
    const qsizetype firstDone = std::min(last.value(name(0)), last.value(name(1)));
    EXPECT_LT(first.value(name(1)), firstDone);
    EXPECT_GT(first.value(name(2)), firstDone) << r.err.toStdString();
    EXPECT_GT(first.value(name(3)), firstDone);
    // Every export file exists at the end, queued or not.
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_TRUE(QFileInfo::exists(file(fileName(i) + QStringLiteral(".ept")))) << i;
}

// Outputs of several mixers need {device}; without it nothing starts. One mixer expands it too.
TEST_F(CliFleet, DevicePlaceholderInOutputNames)
{
    // Two simulators make this a run on several mixers, where a fixed output name would collide.
    startSims({{}, {}});
    // The dsp read case gives no -o and is still refused for lacking {device}; presets save is
    // refused outright on several mixers; the presets read case has {device} but lacks --yes.
    const struct {
        QStringList command;
        const char *says;
    } refused[] = {
        {{"memory", "export", "-o", "backup.ept", "--yes"}, "needs {device} in the output name"},
        {{"dsp", "read", "--dsp", "2"}, "needs {device} in the output name"},
        {{"presets", "save", "--kind", "dsp", "--slot", "1", "--channel", "CH01", "--name", "Vox"},
         "works on one mixer at a time"},
        {{"presets", "read", "--kind", "dfx", "--slot", "1", "-o", "{device}.x"}, "pass --yes"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.says);
        const CliRun r = run(c.command + targets());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // No simulator recorded a frame and the temporary folder holds no file: every refusal comes
    // before any connection or output.
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_TRUE(sims[i]->recordedFrames().isEmpty()) << "nothing may reach a mixer of a refused run";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // A single --device with {device} in -o: the name is expanded just as on several mixers.
    const CliRun one = run(QStringList{"memory", "export", "-o", file(QStringLiteral("bk-{device}.ept")),
                                       "--yes", "--device", name(0), "--lib", lib()});
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    const QString expanded = file(QStringLiteral("bk-%1.ept").arg(fileName(0)));
    // One mixer: today's output, with the name expanded.
    EXPECT_EQ(one.out, QStringLiteral("saved %1\n").arg(expanded));
    EXPECT_EQ(QFileInfo(expanded).size(), 16 + 113768);
}

// --all takes every mixer the search hears: here one over TCP and two on their ptys.
TEST_F(CliFleet, AllTakesEveryMixerTheSearchHears)
{
    // The first simulator is found through the UDP search over TCP; the second and third are named
    // by their pty paths.
    startSims({{}, {}, {}}, {false, true, true});
    // The search is aimed at the first simulator's UDP port on loopback with --tcp-port set to its
    // TCP port, and --serial-ports names both ptys, separated by a comma.
    const QStringList search{"--all",
                             "--search-window",
                             "2",
                             "--search-address",
                             "127.0.0.1",
                             "--search-port",
                             QString::number(sims[0]->udpPort()),
                             "--udp-port",
                             "0",
                             "--tcp-port",
                             QString::number(sims[0]->tcpPort()),
                             "--serial-ports",
                             sims[1]->serialPath() + QLatin1Char(',') + sims[2]->serialPath(),
                             "--lib",
                             lib()};
    const CliRun r = run(QStringList{"presets", "list", "--kind", "scene", "--json"} + search);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The TCP mixer's name keeps its port, which is not 5000; the pty mixers keep their full
    // paths.
    EXPECT_EQ(devicesOf(r.json()), sorted({QStringLiteral("127.0.0.1:%1").arg(sims[0]->tcpPort()),
                                           sims[1]->serialPath(), sims[2]->serialPath()}));
    // One summary per mixer found, three in all.
    EXPECT_EQ(summaries(r).size(), 3);
}

// The three shapes of progress: a redrawn block on a terminal, prefixed lines when piped, and
// objects with a device field with --json.
TEST_F(CliFleet, ProgressOnTerminalPipedAndJson)
{
    const QStringList slow{QStringLiteral("--fault"), QStringLiteral("stream-delay:20")};
    // Three simulators, each with a stream delay so the progress has time to be drawn.
    startSims({slow, slow, slow});
    const QStringList exportAll =
        QStringList{"memory", "export", "-o", file(QStringLiteral("{device}.ept")), "--yes"} + targets();

    // Piped stderr has no escape sequence, and each line is either a "q48ctl: " message or starts
    // with a mixer name.
    const CliRun piped = run(exportAll);
    ASSERT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains(QStringLiteral("\x1b[")));
    for (const QString &line : piped.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QStringLiteral("q48ctl: ")) ||
                    names().contains(line.section(QStringLiteral(": "), 0, 0)))
            << line.toStdString();
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_TRUE(piped.err.contains(name(i) + QStringLiteral(": memory export  packet 30/30  100%")));
    // The tally is the very last line of stderr.
    EXPECT_TRUE(piped.err.endsWith(QStringLiteral("q48ctl: 3 of 3 mixers succeeded.\n")));

    const CliRun json = run(exportAll + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    // With --json the progress goes to stderr as JSON lines; putting it in the out of a spare
    // CliRun lets json() parse it and fail on any line that is not an object.
    CliRun progress;
    progress.out = json.err;
    const QList<QJsonObject> events = progress.json();
    EXPECT_EQ(devicesOf(events), sorted(names()));
    // At least one event shows 30 of 30 done.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const QJsonObject &o) {
        return o.value(QStringLiteral("done")).toInt() == 30 &&
               o.value(QStringLiteral("total")).toInt() == 30;
    }));
    // Stdout in --json mode also names every mixer.
    EXPECT_EQ(devicesOf(json.json()), sorted(names()));

    // On a pseudo-terminal the progress is a block of three lines redrawn in place: ESC[3A moves
    // the cursor up three lines, and each line is drawn again after a carriage return.
    const CliRun terminal = runOnTerminal(exportAll);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err.toStdString();
    const QByteArray seen = terminal.err.toUtf8();
    // Three lines, climbed over and drawn again together; each mixer at 100% at some redraw.
    EXPECT_TRUE(seen.contains("\x1b[3A")) << seen.toStdString();
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_TRUE(
            seen.contains(QStringLiteral("\r%1  memory export  packet 30/30  100%").arg(name(i)).toUtf8()))
            << seen.toStdString();
}

// Ctrl-C during the restart wait stops every mixer at once and names each left mid-transfer.
TEST_F(CliFleet, CtrlCStopsAllAndNamesIncompleteTransfers)
{
    writeImages(5000);
    // A 60 s reboot keeps every mixer in the restart wait after image 1, long enough to interrupt.
    const QStringList longReboot{QStringLiteral("--reboot-seconds"), QStringLiteral("60")};
    startSims({longReboot, longReboot, longReboot});
    const QString errFile = file(QStringLiteral("err.txt"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Stderr goes to a file so the lambda below can read it while q48ctl runs.
    process.setStandardErrorFile(errFile);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ctlPath(),
                  QStringList{"firmware", "program", "--json", "--reboot-delay", "60"} + targets());
    ASSERT_TRUE(process.waitForStarted(10000));
    // Every mixer restarting after image 1.
    const auto restarting = [&] {
        // The file is opened and read whole on each poll; every mixer needs a
        // {"device":name,"seconds": event.
        QFile f(errFile);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = f.readAll();
        for (size_t i = 0; i < sims.size(); ++i)
            if (!text.contains(QStringLiteral("{\"device\":\"%1\",\"seconds\":").arg(name(i)).toUtf8()))
                return false;
        return true;
    };
    const QDeadlineTimer deadline(30000);
    // Polls every 50 ms for up to 30 s, stopping early if q48ctl exits.
    while (!restarting() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForFinished(50);
    ASSERT_TRUE(restarting());
    ::kill(pid_t(process.processId()), SIGINT);
    // Far less than the 60 s restart wait.
    const bool finished = process.waitForFinished(20000);
    // A q48ctl still running is killed so it does not outlive the test; the assertion below still
    // fails.
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 130); // as a one-mixer run interrupted by Ctrl-C
    CliRun r;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    const QMap<QString, QJsonObject> summary = summaries(r);
    ASSERT_EQ(summary.size(), 3) << r.out.toStdString();
    QFile f(errFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString err = QString::fromUtf8(f.readAll());
    // Each summary must say stopped, exit 130, and an incomplete field naming image 1/4, and
    // stderr must name each mixer the same way.
    for (size_t i = 0; i < sims.size(); ++i) {
        const QJsonObject s = summary.value(name(i));
        EXPECT_EQ(s.value(QStringLiteral("exit")).toInt(), 130);
        EXPECT_EQ(s.value(QStringLiteral("result")).toString(), QStringLiteral("stopped"));
        EXPECT_TRUE(s.value(QStringLiteral("incomplete")).toString().contains(QStringLiteral("image 1/4")));
        EXPECT_TRUE(err.contains(name(i) + QStringLiteral(" (image 1/4"))) << err.toStdString();
    }
    // The closing message on stderr names the incomplete transfers as a group.
    EXPECT_TRUE(err.contains(QStringLiteral("left with an incomplete transfer")));
}

} // namespace
