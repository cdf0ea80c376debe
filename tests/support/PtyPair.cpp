/*
 * PtyPair opens one pseudo terminal in raw mode and keeps both ends open; the code under test
 * opens the slave's path while the test reads and writes the master, which is non-blocking.
 * PtyBridge joins two such pairs with a thread that copies whatever arrives on either master to
 * the other, until a byte on its wake pipe stops it.
 */
#include "PtyPair.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kvtio::test {

namespace {

QString errnoText(const char* what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)); }

// Returns false when a full fd stays full for 5 s or a write fails; the caller cannot tell how
// much went out.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;
                continue;
            }
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

PtyPair::PtyPair() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    // raw is applied at creation, so the slave starts without echo or line editing; on failure
    // both fds are -1 and the other methods return empty or false.
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error_ = errnoText("openpty");
        master_ = slave_ = -1;
        return;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
}

bool PtyPair::writeMaster(const QByteArray& bytes) {
    if (master_ < 0) return false;
    return writeAll(master_, bytes.constData(), size_t(bytes.size()));
}

QByteArray PtyPair::readMasterNow() {
    QByteArray out;
    if (master_ < 0) return out;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(master_, buf, sizeof buf);
        if (r > 0) {
            out.append(buf, r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

// Returns at once if enough is already there; otherwise a local event loop reads as the master
// becomes readable and quits at minBytes or after timeoutMs, then a last read picks up anything
// left. The result can be shorter or longer than minBytes.
QByteArray PtyPair::readMaster(int minBytes, int timeoutMs) {
    QByteArray out = readMasterNow();
    if (out.size() >= minBytes || master_ < 0) return out;
    QEventLoop loop;
    QSocketNotifier notifier(master_, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        out += readMasterNow();
        if (out.size() >= minBytes) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    out += readMasterNow();
    return out;
}

void PtyPair::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

PtyBridge::PtyBridge() {
    if (!a_.isOpen() || !b_.isOpen()) return;
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
        return;
    }
    thread_ = std::thread([this] { relay(); });
}

// The wake byte is written only when the thread runs, and the thread starts only once the pipe
// exists.
PtyBridge::~PtyBridge() {
    if (thread_.joinable()) {
        const char stop = 'q';
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool PtyBridge::isOpen() const { return a_.isOpen() && b_.isOpen() && wake_[0] >= 0; }

QString PtyBridge::error() const {
    if (!a_.error().isEmpty()) return a_.error();
    if (!b_.error().isEmpty()) return b_.error();
    return wake_[0] < 0 ? QStringLiteral("pipe failed") : QString();
}

void PtyBridge::relay() {
    int masters[2] = {a_.masterFd(), b_.masterFd()};
    char buf[4096];
    for (;;) {
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {masters[0], POLLIN, 0}, {masters[1], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe ends the relay.
        if (fds[0].revents) return;
        for (int i = 0; i < 2; ++i) {
            // A master that reports no POLLIN is set to -1, which poll then ignores.
            const short ev = fds[i + 1].revents;
            if (ev == 0) continue;
            // A side that hangs up is no longer listened to, rather than spun on.
            if (!(ev & POLLIN)) {
                masters[i] = -1;
                continue;
            }
            const ssize_t r = ::read(masters[i], buf, sizeof buf);
            // A read of 0, or an error other than EAGAIN or EINTR, also stops listening to that
            // side.
            if (r > 0)
                writeAll(masters[1 - i], buf, size_t(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                masters[i] = -1;
        }
    }
}

}  // namespace kvtio::test
