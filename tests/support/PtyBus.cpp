/*
 * Runs the shared line on its own thread: run polls a wake pipe, the master end of line_ and each
 * member. Master bytes go to fromMaster, which logs them in heard_ under mutex_, passes a changed
 * speed and parity to the members and then writes the bytes to each. The first member bytes start
 * collect, which gathers all member output within the window and sends one merged reply to the
 * master. Line notes are files named after the pseudo terminal number in the KVTIO_LINE_NOTES
 * folder.
 */
#include "PtyBus.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kvtio::test {

namespace {

// Speeds passed on to members; any other speed gives baud 0 and B0.
const int kSpeeds[][2] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
                          {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200},
                          {B230400, 230400}};

int baudOf(speed_t sp) {
    for (const auto& s : kSpeeds)
        if (speed_t(s[0]) == sp) return s[1];
    return 0;
}

speed_t speedOf(int baud) {
    for (const auto& s : kSpeeds)
        if (s[1] == baud) return speed_t(s[0]);
    return B0;
}

// The note of the pseudo terminal fd is the device side of, or (for a
// master) the one whose device side it drives.
QString notePath(int fd) {
    // A device side is numbered from its device numbers, 256 per major from 136, so major 137
    // minor 5 gives pts261; other fds, such as a master, are asked for their number. Empty without
    // the folder or a character device.
    const QByteArray dir = qgetenv("KVTIO_LINE_NOTES");
    struct stat st {};
    if (dir.isEmpty() || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return QString();
    const unsigned maj = major(st.st_rdev);
    unsigned n = 0;
    if (maj >= 136 && maj <= 143)
        n = (maj - 136) * 256 + minor(st.st_rdev);
    else if (::ioctl(fd, TIOCGPTN, &n) != 0)
        return QString();
    return QStringLiteral("%1/pts%2").arg(QString::fromLocal8Bit(dir)).arg(n);
}

// Waits up to 2 s whenever the non-blocking fd is full; on a timeout or any other error the rest
// is dropped.
void writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    size_t n = size_t(bytes.size());
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd q{fd, POLLOUT, 0};
                if (::poll(&q, 1, 2000) <= 0) return;
                continue;
            }
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// Needs a non-blocking fd: reading stops at EAGAIN, end of file or an error, with what was read so
// far.
QByteArray readNow(int fd) {
    QByteArray out;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

}  // namespace

QString ReadLineNote(int fd) {
    const QString path = notePath(fd);
    if (path.isEmpty()) return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll()).simplified();
}

// Written to a .bus file and renamed over the note, so readers see either the old note or the
// whole new one.
void WriteLineNote(int fd, int baud, const QString& parity) {
    const QString path = notePath(fd);
    if (path.isEmpty()) return;
    QFile f(path + QStringLiteral(".bus"));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("%1 %2\n").arg(baud).arg(parity).toLatin1());
    f.close();
    ::rename(QFile::encodeName(path + QStringLiteral(".bus")).constData(), QFile::encodeName(path).constData());
}

// On the first failure error_ is set and the thread never starts; the destructor still closes the
// members opened so far.
PtyBus::PtyBus(const QStringList& memberPaths, int collisionWindowMs) : windowMs_(collisionWindowMs) {
    if (!line_.isOpen()) {
        error_ = line_.error();
        return;
    }
    for (const QString& p : memberPaths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error_ = QStringLiteral("%1: %2").arg(p, QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        members_.push_back(fd);
        memberPaths_.push_back(p);
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

PtyBus::~PtyBus() {
    if (wake_[1] >= 0) {
        const char c = 'x';
        (void)!::write(wake_[1], &c, 1);
    }
    // Joined before any fd is closed, so the thread never polls a closed fd.
    if (thread_.joinable()) thread_.join();
    for (int fd : members_) ::close(fd);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

QList<PtyBus::Heard> PtyBus::heard() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
}

void PtyBus::fromMaster(const QByteArray& bytes) {
    // The master's setting, as the terminal keeps it (the speed) and as the
    // line tap noted it (the parity).
    termios tio{};
    int baud = 0;
    // The speed comes from the master's terminal, the parity only from a two-field note; without
    // one the parity stays empty.
    if (tcgetattr(line_.masterFd(), &tio) == 0) baud = baudOf(cfgetospeed(&tio));
    QString parity;
    const QStringList note = ReadLineNote(line_.masterFd()).split(QLatin1Char(' '));
    if (note.size() == 2) parity = note[1];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.append({baud, parity, bytes});
    }
    // lastBaud_ starts at -1, so the first piece always updates the members; a speed outside
    // kSpeeds leaves member speeds unchanged, and an empty parity writes no member note.
    if (baud != lastBaud_ || parity != lastParity_) {
        for (int fd : members_) {
            termios m{};
            if (tcgetattr(fd, &m) == 0 && speedOf(baud) != B0) {
                cfsetispeed(&m, speedOf(baud));
                cfsetospeed(&m, speedOf(baud));
                tcsetattr(fd, TCSANOW, &m);
            }
            if (!parity.isEmpty()) WriteLineNote(fd, baud, parity);
        }
        lastBaud_ = baud;
        lastParity_ = parity;
    }
    for (int fd : members_) writeAll(fd, bytes);
}

void PtyBus::collect(int firstMember, QByteArray first) {
    // Whatever else the members send within the window overlaps this reply.
    std::vector<QByteArray> got(members_.size());
    got[size_t(firstMember)] = std::move(first);
    // The window is counted from the first reply and is not renewed by later bytes; a poll that
    // times out or fails just rechecks the time left.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs_);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        std::vector<pollfd> fds;
        for (int fd : members_) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), int(left)) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) got[i] += readNow(members_[i]);
    }
    // Replies are ANDed over a 0xFF-padded buffer as long as the longest: 0x41 and 0x24 give 0x00,
    // and past a shorter reply the longer one passes unchanged; a lone reply goes through as it
    // is.
    int talkers = 0;
    QByteArray merged;
    for (const QByteArray& g : got) {
        if (g.isEmpty()) continue;
        ++talkers;
        if (merged.size() < g.size()) merged.append(QByteArray(g.size() - merged.size(), char(0xFF)));
        for (qsizetype k = 0; k < g.size(); ++k) merged[k] = char(uchar(merged[k]) & uchar(g[k]));
    }
    if (talkers == 1)
        for (const QByteArray& g : got)
            if (!g.isEmpty()) merged = g;
    writeAll(line_.masterFd(), merged);
}

void PtyBus::run() {
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({line_.masterFd(), POLLIN, 0});
        for (int fd : members_) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
        // A wake byte ends the thread; the 1 s timeout only lets the loop go round.
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & POLLIN) {
            const QByteArray b = readNow(line_.masterFd());
            if (!b.isEmpty()) fromMaster(b);
        }
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) {
                const QByteArray b = readNow(members_[i - 2]);
                if (!b.isEmpty()) collect(int(i - 2), b);
                // Only the first member with data is read here; collect picks up the rest within
                // its window, so they are heard as one collision.
                break;
            }
    }
}

}  // namespace kvtio::test
