// q48ctl's conventions against the real binary: one error line, -v and -q, --lib, what a
// connect reads, and what Ctrl-C and SIGTERM leave behind.
#include "CliFixture.h"

#include "link/CommandCodes.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace q48;
using namespace q48::test;

namespace {

using CliConventions = CliFixture;

QStringList args(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList errorLines(const CliRun &r)
{
    return r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A failure is said once, by q48ctl, and nothing of the core's contradicts it; -v shows the core's
// own lines as well.
TEST_F(CliConventions, OneErrorLinePerFailureAndTheCoreLogOnlyWithVerbose)
{
    startSim();
    quint16 closed = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closed = server.serverPort();
    }
    QFile shortPreset(file(QStringLiteral("short.sDsp")));
    ASSERT_TRUE(shortPreset.open(QIODevice::WriteOnly));
    shortPreset.write(QByteArray(50, 'x'));
    shortPreset.close();

    const struct {
        QStringList args;
        int code;
        const char *says;
    } cases[] = {
        // The core adds "Searching for the mixer again.", which q48ctl does not do.
        {args("presets list --timeout 5 --device") << QStringLiteral("127.0.0.1:%1").arg(closed), 3,
         "Cannot connect to 127.0.0.1"},
        {args("presets write --kind dsp --channel CH01 --yes") << shortPreset.fileName() << device(), 5,
         "not a DSP Channel preset file"},
        {args("carray --array 0 missing.bin"), 5, "does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun quiet = run(c.args + QStringList{QStringLiteral("--lib"), lib()});
        EXPECT_EQ(quiet.exitCode, c.code);
        ASSERT_EQ(errorLines(quiet).size(), 1) << quiet.err.toStdString();
        EXPECT_TRUE(quiet.err.startsWith(QStringLiteral("q48ctl: error: "))) << quiet.err.toStdString();
        EXPECT_TRUE(quiet.err.contains(QLatin1String(c.says))) << quiet.err.toStdString();
        EXPECT_FALSE(quiet.err.contains(QStringLiteral("Searching"))) << quiet.err.toStdString();

        const CliRun verbose =
            run(c.args + QStringList{QStringLiteral("--lib"), lib(), QStringLiteral("-v")});
        EXPECT_EQ(verbose.exitCode, c.code);
        EXPECT_TRUE(verbose.err.contains(QStringLiteral("\nq48.")) ||
                    verbose.err.startsWith(QStringLiteral("q48.")))
            << verbose.err.toStdString();
        EXPECT_TRUE(errorLines(verbose).constLast().startsWith(QStringLiteral("q48ctl: error: ")))
            << verbose.err.toStdString();
    }

    // -v also brings the trace lines; -q leaves only the result.
    const CliRun traced = run(args("presets list --kind scene --verbose") + device());
    ASSERT_EQ(traced.exitCode, 0) << traced.err.toStdString();
    EXPECT_TRUE(traced.err.contains(QStringLiteral("q48.link"))) << traced.err.toStdString();
    const CliRun quiet = run(args("memory export --yes -q -o") << file(QStringLiteral("m.ept")) << device());
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, QString());
    EXPECT_EQ(quiet.out, QStringLiteral("saved %1\n").arg(file(QStringLiteral("m.ept"))));
}

// A mistyped --lib is refused before anything happens: no folder, no Ver.ini, no connection.
TEST_F(CliConventions, MissingLibFolderIsRefusedBeforeAnythingHappens)
{
    startSim();
    const QString missing = file(QStringLiteral("lbi"));
    for (const QStringList &command : {args("memory export --yes -o m.ept"), args("discover")}) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        const CliRun r = run(command + QStringList{QStringLiteral("--device"),
                                                   QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()),
                                                   QStringLiteral("--lib"), missing});
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_TRUE(r.err.contains(QStringLiteral("lib folder \"%1\" does not exist").arg(missing)))
            << r.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("m.ept"))));
    EXPECT_TRUE(sim->recordedFrames().isEmpty());
}

// The four name lists cost about 2 s on a serial line: only the commands that show or change
// preset names read them.
TEST_F(CliConventions, OnlyThePresetCommandsReadTheNameLists)
{
    startSim();
    const struct {
        QStringList args;
        bool readsLists;
    } cases[] = {
        {args("memory export --yes -o m.ept"), false},
        {args("dsp read --dsp 1 -o d.bin"), false},
        {args("presets read --kind dfx --slot 1 --yes -o p.sDfx"), false},
        {args("presets list --kind geq"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const qsizetype before = framesWithCommand(CMD_PRESET_LIST).size();
        const CliRun r = run(c.args + device());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(framesWithCommand(CMD_PRESET_LIST).size() > before, c.readsLists);
    }
}

// Runs q48ctl until its standard error shows `cue`, then sends `signal`; bounded throughout.
struct SignalledRun {
    int exitCode = -1;
    QByteArray err;
    bool cueSeen = false;
};

SignalledRun runAndSignal(const QString &program, const QStringList &arguments, const QString &workDir,
                          const QByteArray &cue, int signal)
{
    SignalledRun result;
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    // A test run in the background inherits an ignored SIGINT, which q48ctl rightly keeps.
    process.setChildProcessModifier([] { std::signal(SIGINT, SIG_DFL); });
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return result;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !result.err.contains(cue) && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        result.err += process.readAllStandardError();
    }
    result.cueSeen = result.err.contains(cue);
    ::kill(pid_t(process.processId()), signal);
    // Well inside the restart wait of 30 s the firmware case is cut off in.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.err += process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return result;
}

// Ctrl-C and SIGTERM end the run at once, even inside the 30 s restart wait, say what they cut
// off and the state it leaves the mixer in, save nothing half-done, and exit 130 / 143.
TEST_F(CliConventions, SignalsSayWhatWasCutOffAndExit130Or143)
{
    writeImages(20000);
    const struct {
        QStringList simArgs;
        QStringList args;
        const char *cue;
        int signal;
        int code;
        const char *says;
        const char *state;
    } cases[] = {
        {args("--fault stream-delay:100"), args("memory export --yes -o m.ept"), "packet 3/30", SIGINT, 130,
         "Interrupted during the memory export, after packet ",
         "the mixer is unchanged and nothing was saved."},
        {args("--fault stream-delay:50 --reboot-seconds 1"),
         args("firmware program --reboot-delay 1 --image-pause-ms 50"), "image 2/4 KB0122001505  packet 4/20",
         SIGINT, 130, "Interrupted at image 2/4 (KB0122001505), packet ",
         "/20: the mixer's key-panel MCU image is incomplete; program the firmware again."},
        {args("--reboot-seconds 30"), args("firmware program --reboot-delay 30 --image-pause-ms 50"),
         "device restarting", SIGTERM, 143,
         "Interrupted after image 1/4 (MB0126001505) was sent, while the mixer restarts: ",
         "images 2 to 4 are not programmed; program the firmware again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        startSim(c.simArgs);
        const SignalledRun r = runAndSignal(ctlPath(), c.args + device(), dir.path(), c.cue, c.signal);
        EXPECT_TRUE(r.cueSeen) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.code) << r.err.toStdString();
        const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString last = lines.isEmpty() ? QString() : lines.constLast();
        EXPECT_TRUE(last.startsWith(QStringLiteral("q48ctl: error: ") + QLatin1String(c.says)))
            << r.err.toStdString();
        EXPECT_TRUE(last.endsWith(QLatin1String(c.state))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("m.ept"))));
        sim->stop();
    }
}

// A serial port the user may not open gets the dialout hint, named with --serial or met by the
// sweep, in the one error line. As root every open succeeds, so the run goes into a user
// namespace of its own, where it is nobody.
TEST_F(CliConventions, SerialPortWithoutPermissionGivesTheDialoutHint)
{
    startSim({}, true);
    // Readable for the user the run becomes, but not the port.
    ASSERT_TRUE(QFile::setPermissions(dir.path(),
                                      QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
    const QByteArray slave = QFileInfo(sim->serialPath()).canonicalFilePath().toLocal8Bit();
    ASSERT_EQ(::chmod(slave.constData(), 0), 0);
    QStringList prefix;
    if (::geteuid() == 0) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            GTEST_SKIP() << "running as root without unshare: every open would succeed";
        prefix << unshare << QStringLiteral("-U");
    }
    const QStringList named = QStringList{QStringLiteral("--serial"), sim->serialPath()};
    // Nothing on the LAN answers: the search goes to a loopback port nobody serves.
    const QStringList swept = args("--search-address 127.0.0.1 --search-port 9 --udp-port 0 --serial-ports")
                              << sim->serialPath();
    for (const QStringList &link : {named, swept}) {
        SCOPED_TRACE(link.join(QLatin1Char(' ')).toStdString());
        QStringList command = prefix + QStringList{ctlPath()} + args("presets list --timeout 4") + link +
                              QStringList{QStringLiteral("--lib"), lib()};
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(command.takeFirst(), command);
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (err.contains(QStringLiteral("unshare:")))
            GTEST_SKIP() << "no user namespace here: " << err.toStdString();
        EXPECT_EQ(process.exitCode(), 3);
        EXPECT_TRUE(err.contains(QStringLiteral("Permission denied"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("dialout group"))) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    }
}

} // namespace
