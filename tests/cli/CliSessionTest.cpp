// The session's waits and the signal watch, in-process: no binary, no device.
#include "CliSession.h"
#include "CliPrompts.h"
#include "SignalWatch.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace q48;

namespace {

TEST(CliSessionWait, EndsOnTheEventThatCompletesItOrOnFinish)
{
    CliPrompts prompts(true, false);
    CliSession session(prompts, CliSession::Settings{});

    bool done = false;
    int checks = 0;
    QTimer::singleShot(500, [&] { done = true; });
    EXPECT_TRUE(session.runUntil([&] {
        ++checks;
        return done;
    }));
    // Looked at when the loop woke, not on a clock: a 10 ms poll would look about 50 times.
    EXPECT_LE(checks, 10);

    // A wait whose event never comes ends with the session: its deadline, a lost link, a signal.
    QTimer::singleShot(0, [&] { session.finish(ExitTimeout, QStringLiteral("no answer")); });
    EXPECT_FALSE(session.runUntil([] { return false; }));
    EXPECT_EQ(session.exitCode(), ExitTimeout);
    // Once over, a further wait does not start.
    EXPECT_FALSE(session.runUntil([] { return false; }));
}

#ifdef Q_OS_UNIX
// SIGTERM and SIGINT arrive as one Qt signal each; the handlers go when the watch goes; a signal
// the shell made us ignore stays ignored.
TEST(SignalWatchTest, CaughtOnceAndHandedBack)
{
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    {
        SignalWatch watch;
        QSignalSpy spy(&watch, &SignalWatch::caught);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(spy.at(0).at(0).toInt(), int(ExitTerminated));
    }
    struct sigaction after = {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved = {};
    ASSERT_EQ(sigaction(SIGINT, &ignore, &saved), 0);
    {
        SignalWatch watch;
        QSignalSpy spy(&watch, &SignalWatch::caught);
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_FALSE(spy.wait(300));
    }
    struct sigaction still = {};
    sigaction(SIGINT, &saved, &still);
    EXPECT_EQ(still.sa_handler, SIG_IGN);

    SignalWatch interrupt;
    QSignalSpy spy(&interrupt, &SignalWatch::caught);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), int(ExitInterrupted));
}
#endif

} // namespace
