#include "SignalWatch.h"

#include "ExitCode.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace q48 {

#ifdef Q_OS_UNIX

namespace {

// The handler may only write to a pipe; the event loop reads the other end.
int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
bool g_intWatched = false;
bool g_termWatched = false;

extern "C" void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// A signal the shell told us to ignore (a background job's SIGINT) stays ignored.
bool watch(int number, struct sigaction *previous)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Once: the next one has the default effect. Restarted calls keep a prompt's read going.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (sigaction(number, nullptr, previous) != 0 || previous->sa_handler == SIG_IGN)
        return false;
    return sigaction(number, &action, nullptr) == 0;
}

} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    // One watch at a time owns the handlers.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::readPipe);
    g_intWatched = watch(SIGINT, &g_previousInt);
    g_termWatched = watch(SIGTERM, &g_previousTerm);
}

SignalWatch::~SignalWatch()
{
    if (!m_notifier)
        return;
    if (g_intWatched)
        sigaction(SIGINT, &g_previousInt, nullptr);
    if (g_termWatched)
        sigaction(SIGTERM, &g_previousTerm, nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatch::readPipe()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        emit caught(byte == SIGTERM ? ExitTerminated : ExitInterrupted);
}

#else

SignalWatch::SignalWatch(QObject *parent) : QObject(parent) {}
SignalWatch::~SignalWatch() = default;
void SignalWatch::readPipe() {}

#endif

} // namespace q48
