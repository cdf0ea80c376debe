/*
 * Linux side of the child-process helpers. A child-process modifier sets the parent-death signal,
 * and a self-pipe turns SIGINT and SIGTERM into a Qt signal. The handler writes each signal number
 * as one byte into the pipe. A socket notifier on the read end drains it in the event loop and
 * emits terminationRequested once per byte.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <QSocketNotifier>

namespace kvtio {

void EndChildWithParent(QProcess& process) {
    // The lambda runs in the child between fork and exec, so the setting applies to the child
    // only.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

namespace {

// Shared by the handler and the one installed object; -1 means no object holds the signals.
int g_pipe[2] = {-1, -1};

void onSignal(int signo) {
    const unsigned char b = static_cast<unsigned char>(signo);
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (g_pipe[0] >= 0) return;  // another object holds the signals
    // Non-blocking, so a write in the handler never blocks and the drain loop ends once the pipe
    // is empty; close-on-exec keeps both ends out of children.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char b = 0;
        while (::read(g_pipe[0], &b, 1) == 1) emit terminationRequested(int(b));
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls restart instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    installed_ = true;
}

TTerminationSignals::~TTerminationSignals() {
    if (!installed_) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace kvtio
