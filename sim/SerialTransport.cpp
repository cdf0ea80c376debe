#include "SerialTransport.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <algorithm>
#include <cstring>

namespace kvtio::sim {

namespace {

constexpr int MaxQueuedOut = 64 * 1024;
// A reader that is there takes a reply within milliseconds; bytes still unread
// after this long were written while nobody had the pty open.
constexpr int StaleAfterMs = 2000;

speed_t speedFor(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B0;
    }
}

int baudOf(speed_t sp) {
    for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600})
        if (speedFor(b) == sp) return b;
    return 0;
}

// Raw 8N1 at the given speed (8E1, 8O1 with a parity). Pseudo terminals keep
// the speed but not the parity; a device that is no terminal at all is used
// as it is.
void makeRaw(int fd, int baud, char parity = 'N') {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (parity == 'E' || parity == 'O') tio.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
    const speed_t sp = speedFor(baud > 0 ? baud : 9600);
    if (sp != B0) {
        cfsetispeed(&tio, sp);
        cfsetospeed(&tio, sp);
    }
    tcsetattr(fd, TCSANOW, &tio);
}

void setFlags(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

SerialTransport::SerialTransport(SimCore& core, int baud, QObject* parent)
    : QObject(parent), m_core(core), m_baud(baud), m_session(new Session(core, *this, this)) {
    m_retry.setSingleShot(true);
    m_staleCheck.setSingleShot(true);
    connect(&m_staleCheck, &QTimer::timeout, this, &SerialTransport::dropUnread);
}

SerialTransport::~SerialTransport() {
    closeFd();
    if (m_slaveFd >= 0) ::close(m_slaveFd);
}

bool SerialTransport::openPty(QString* error) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error) *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_isPty = true;
    m_fd = master;
    m_slaveFd = slave;
    m_path = QString::fromLocal8Bit(ttyname(slave));
    makeRaw(slave, m_baud);
    setFlags(master);
    fcntl(slave, F_SETFD, fcntl(slave, F_GETFD) | FD_CLOEXEC);
    connect(&m_retry, &QTimer::timeout, this, [this] { watch(); });
    watch();
    return true;
}

bool SerialTransport::openDevice(const QString& path, QString* error) {
    m_isPty = false;
    m_path = path;
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!reopenDevice()) m_retry.start(500);
    });
    if (!reopenDevice()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

void SerialTransport::setLine(int baud, char parity) {
    m_lineBaud = baud;
    m_lineParity = parity;
    // A real device is set to the line's setting: its UART then meets a far
    // end set otherwise the way a module's does.
    if (!m_isPty && m_fd >= 0) makeRaw(m_fd, m_lineBaud, m_lineParity);
}

SerialTransport::FarSetting SerialTransport::farSetting() const {
    FarSetting far;
    const int fd = m_isPty ? m_slaveFd : m_fd;
    termios tio{};
    if (fd < 0 || tcgetattr(fd, &tio) != 0) return far;
    far.baud = baudOf(cfgetospeed(&tio));
    if (tio.c_cflag & PARENB) {
        far.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
        return far;
    }
    if (!m_isPty) {
        far.parity = 'N';
        return far;
    }
    // A pseudo terminal drops the parity bit whatever the far end asked for:
    // the test line tap notes what it asked for, per terminal.
    const QByteArray notes = qgetenv("KVTIO_LINE_NOTES");
    struct stat st {};
    if (notes.isEmpty() || fstat(fd, &st) != 0) return far;
    QFile note(QStringLiteral("%1/pts%2").arg(QString::fromLocal8Bit(notes)).arg((major(st.st_rdev) - 136) * 256 + minor(st.st_rdev)));
    if (!note.open(QIODevice::ReadOnly)) return far;
    const QList<QByteArray> words = note.readAll().simplified().split(' ');
    const QByteArray p = words.value(words.size() - 1).toLower();
    if (p == "none") far.parity = 'N';
    else if (p == "even") far.parity = 'E';
    else if (p == "odd") far.parity = 'O';
    return far;
}

bool SerialTransport::reopenDevice() {
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    m_fd = fd;
    makeRaw(fd, m_lineBaud ? m_lineBaud : m_baud, m_lineBaud ? m_lineParity : 'N');
    watch();
    return true;
}

void SerialTransport::watch() {
    if (m_fd < 0) return;
    if (!m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &SerialTransport::onReadable);
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &SerialTransport::onWritable);
    }
    m_readNotifier->setEnabled(true);
    if (!m_out.isEmpty()) m_writeNotifier->setEnabled(true);
}

void SerialTransport::closeFd() {
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void SerialTransport::onReadable() {
    QByteArray data;
    bool lost = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lost = true;  // end of file, EIO after a hang-up, or the device went away
        break;
    }
    if (!data.isEmpty() && m_lineBaud > 0 && m_isPty) {
        // The bytes of a far end at another speed or parity reach a real
        // module as framing and parity errors: no request passes its CRC
        // check, and the module stays silent.
        const FarSetting far = farSetting();
        const bool parityKnown = far.parity != '?';
        if (far.baud != m_lineBaud || (parityKnown && far.parity != m_lineParity)) {
            m_core.trace(linkName(), QStringLiteral("far end at %1 %2, line at %3 %4: %5 bytes unheard")
                                         .arg(far.baud)
                                         .arg(QLatin1Char(far.parity))
                                         .arg(m_lineBaud)
                                         .arg(QLatin1Char(m_lineParity))
                                         .arg(data.size()));
            data.clear();
        }
    }
    if (!data.isEmpty()) {
        if (m_receiver)
            m_receiver(data);
        else
            m_session->receive(data);
    }
    if (lost) lineLost();
}

void SerialTransport::lineLost() {
    // Wait a little instead of polling a dead descriptor in a tight loop.
    if (m_isPty) {
        if (m_readNotifier) m_readNotifier->setEnabled(false);
        if (m_writeNotifier) m_writeNotifier->setEnabled(false);
        m_retry.start(200);
    } else {
        m_core.trace(linkName(), QStringLiteral("line lost, reopening %1").arg(m_path));
        closeFd();
        m_retry.start(500);
    }
}

void SerialTransport::writeBytes(const QByteArray& bytes) {
    m_out.append(bytes);
    if (m_out.size() > MaxQueuedOut) m_out.remove(0, m_out.size() - MaxQueuedOut);
    flush();
}

void SerialTransport::onWritable() {
    flush();
}

void SerialTransport::dropUnread() {
    // On a real line, bytes sent while the far end's port is closed are lost; a
    // pty would keep them for the next program that opens it.
    if (m_slaveFd < 0) return;
    int unread = 0;
    if (::ioctl(m_slaveFd, FIONREAD, &unread) == 0 && unread > 0) {
        ::tcflush(m_slaveFd, TCIFLUSH);
        m_core.trace(linkName(), QStringLiteral("dropped %1 unread bytes").arg(unread));
    }
}

void SerialTransport::flush() {
    if (m_fd < 0) return;
    while (!m_out.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            m_out.remove(0, int(n));
            if (m_isPty) m_staleCheck.start(StaleAfterMs);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        m_out.clear();  // nobody can take it
        break;
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_out.isEmpty());
}

int SerialTransport::txTimeMs(int n) const {
    return m_baud > 0 ? (n * 10000 + m_baud - 1) / m_baud : 0;
}

int SerialTransport::gapMs() const {
    const int b = m_baud > 0 ? m_baud : 9600;
    return std::max(2, (35000 + b - 1) / b);
}

}  // namespace kvtio::sim
