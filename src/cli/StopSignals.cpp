/*
 * Turns SIGINT and SIGTERM into a Qt signal by the self-pipe pattern: the handler writes the
 * signal number as one byte into a socket pair, and a notifier reads it back on the event loop.
 * The pair and the saved actions are globals, so while one object holds them another constructor
 * returns without installing anything.
 */
#include "cli/StopSignals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kvtio::cli {

namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldInt, gOldTerm;

void onSignal(int sig) {
    const char c = char(sig);
    // Nothing else is safe here; a full pipe loses only a repeated signal.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
}

}  // namespace

TStopSignals::TStopSignals() {
    if (gPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char c = 0;
        // The read end is non-blocking, so this drains every queued byte and stops once none is
        // left.
        while (::read(gPipe[0], &c, 1) == 1) {
            if (received_ == 0) received_ = int(uchar(c));
            emit stopRequested(int(uchar(c)));
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &gOldInt);
    ::sigaction(SIGTERM, &sa, &gOldTerm);
}

TStopSignals::~TStopSignals() {
    if (!notifier_) return;
    ::sigaction(SIGINT, &gOldInt, nullptr);
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    notifier_.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

}  // namespace kvtio::cli
