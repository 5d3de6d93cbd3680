#include "CliFixture.h"
#include "ProgressLine.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

using namespace q48;
using namespace q48::test;

namespace {

using CliProgress = CliFixture;

QStringList exportArgs(const CliFixture &, const QString &path)
{
    return {QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"), path,
            QStringLiteral("--yes")};
}

TEST_F(CliProgress, PipedProgressIsPlainLines)
{
    startSim({QStringLiteral("--fault"), QStringLiteral("stream-delay:20")});
    const CliRun r = run(exportArgs(*this, file(QStringLiteral("m.ept"))) + device());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1Char('\r')));
    EXPECT_FALSE(r.err.contains(QStringLiteral("\x1b[")));
    const QRegularExpression line(QStringLiteral("^memory export  packet (\\d+)/30  (\\d+)%"));
    int lines = 0;
    for (const QString &l : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
        ++lines;
    }
    // One per tenth, start and end included.
    EXPECT_EQ(lines, 11);
}

// On a terminal the line is redrawn in place, unless TERM says the terminal cannot.
TEST_F(CliProgress, TerminalProgressRedrawsOneLineUnlessTermIsDumb)
{
    startSim({QStringLiteral("--fault"), QStringLiteral("stream-delay:20")});
    for (const QString &term : {QStringLiteral("xterm"), QStringLiteral("dumb")}) {
        SCOPED_TRACE(term.toStdString());
        const CliRun r = runOnTerminal(exportArgs(*this, file(QStringLiteral("m.ept"))) + device(), term);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QByteArray seen = r.err.toUtf8();
        if (term == QLatin1String("dumb")) {
            EXPECT_FALSE(seen.contains("\x1b[")) << seen.toStdString();
            // The pty turns each line end into \r\n; no other \r is drawn.
            EXPECT_EQ(seen.count('\r'), seen.count('\n'));
            EXPECT_EQ(seen.count('\n'), 11) << seen.toStdString();
            continue;
        }
        EXPECT_TRUE(seen.contains("\rmemory export  packet ")) << seen.toStdString();
        EXPECT_TRUE(seen.contains("\x1b[K"));
        EXPECT_TRUE(seen.contains("ETA "));
        EXPECT_TRUE(seen.contains("/s"));
        // Redrawn in place: far fewer line ends than redraws, and throttled to 10 a second.
        EXPECT_LE(seen.count('\n'), 2);
        EXPECT_GE(seen.count('\r'), 3);
        EXPECT_LE(seen.count('\r'), 30);
    }
}

// Where progress goes: nowhere for --json and -q, redrawn only where the terminal can.
TEST(ProgressLineMode, FollowsWhatTheTerminalCanDo)
{
    const struct {
        bool silent, terminal;
        const char *term;
        ProgressLine::Mode mode;
    } cases[] = {
        {true, true, "xterm", ProgressLine::SilentMode},
        {false, true, "xterm-256color", ProgressLine::TerminalMode},
        {false, true, "dumb", ProgressLine::PlainMode},
        {false, true, "", ProgressLine::PlainMode},
        {false, false, "xterm", ProgressLine::PlainMode},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressLine::modeFor(c.silent, c.terminal, QLatin1String(c.term)), c.mode)
            << c.silent << c.terminal << c.term;
}

} // namespace
