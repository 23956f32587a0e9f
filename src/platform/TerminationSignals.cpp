// The self-pipe behind TerminationSignals.
#include "platform/TerminationSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tandro {
namespace {

// Turns process signals into Qt signals through a pipe. onSignal() writes the signal number to one
// end, the notifier sees the other end become readable, and drain() emits received() from the
// event loop. The pipe and the saved handlers are file-wide because a signal handler receives no
// object pointer.
Q_LOGGING_CATEGORY(lcSignals, "tandro.platform.signals")

constexpr std::array<int, 2> Handled{SIGTERM, SIGINT};

// A read end of -1 means no instance holds the signals; the constructor tests this.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[2];

void onSignal(int number)
{
    // The interrupted code may be about to check errno, which write() can overwrite.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do about a full pipe: the signals already in it wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (pipeEnds[0] >= 0) {
        qCWarning(lcSignals) << "termination signals are already being taken";
        return;
    }
    // Non-blocking keeps the handler from stalling on a full pipe and lets drain() stop once it is
    // empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSignals) << "no pipe for termination signals:" << strerror(errno);
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Handled.size(); ++i) {
        ::sigaction(Handled[i], &action, &previous[i]);
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr) {
        return;
    }
    // Handlers are restored before the pipe closes, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < Handled.size(); ++i) {
        ::sigaction(Handled[i], &previous[i], nullptr);
    }
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        emit received(int(byte));
    }
}

} // namespace tandro
