/*
 * Turns Unix signals into Qt signals through a self-pipe. The handler writes each signal number as
 * one byte into one end of a socket pair. A socket notifier on the other end reads those bytes in
 * the event loop and emits received for each one. The descriptors sit in a file-scope array that
 * both the handler and the object use.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvtio::sim {

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int signo) {
    // Saves errno so that the write cannot disturb errno for the code the signal interrupted.
    const int saved = errno;
    const char b = char(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[1], &b, 1);
    errno = saved;
}
}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> sigs, QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) return;
    m_notifier = new QSocketNotifier(g_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        ssize_t n;
        // Reads until the non-blocking socket is empty, so several signals that arrive before one
        // activation each emit their own received.
        while ((n = ::read(g_fds[0], buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; ++i) emit received(int(uint8_t(buf[i])));
    });
    m_signals.assign(sigs.begin(), sigs.end());
    for (int s : m_signals) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(s, &sa, nullptr);
    }
}

SignalPipe::~SignalPipe() {
    // Handlers go back to default before the descriptors close, so a late signal finds no handler
    // writing to them.
    for (int s : m_signals) ::signal(s, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace kvtio::sim
