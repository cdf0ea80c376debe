/*
 * Runs the test serial bus. The constructor opens the pseudo terminal pair and each module path as
 * a raw, non-blocking descriptor, creates a wake pipe and starts the relay thread. Any failure
 * stores a message and returns before the thread exists. The destructor writes one byte into the
 * pipe to end the thread before it closes any descriptor.
 */
#include "SerialBus.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtio::test {

namespace {

// Writes all n bytes, a piece at a time. EINTR retries. EAGAIN, which these non-blocking
// descriptors give when full, waits up to 2 s for room. A timeout or any other error gives up and
// drops the rest.
bool writeAll(int fd, const char* data, ssize_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 2000) <= 0) return false;
                continue;
            }
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

}  // namespace

SerialBus::SerialBus(const QStringList& modulePaths) {
    if (!master_.isOpen()) {
        error_ = master_.error();
        return;
    }
    for (const QString& path : modulePaths) {
        // O_NONBLOCK keeps the relay thread from blocking on a single module, and O_NOCTTY stops
        // the path becoming this process's controlling terminal.
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error_ = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        termios t{};
        // Raw mode passes every byte through unchanged, with no echo or line editing; if the path
        // is not a terminal, it is used as it is.
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        modules_.push_back(fd);
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe failed");
        return;
    }
    thread_ = std::thread([this] { relay(); });
}

SerialBus::~SerialBus() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    for (int fd : modules_) ::close(fd);
}

void SerialBus::relay() {
    const int master = master_.masterFd();
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({master, POLLIN, 0});
    for (int fd : modules_) fds.push_back({fd, POLLIN, 0});
    char buf[4096];
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before any data, so a stop request ends the loop even while
        // bytes are still arriving.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                for (int fd : modules_) writeAll(fd, buf, n);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) writeAll(master, buf, n);
        }
    }
}

}  // namespace kvtio::test
