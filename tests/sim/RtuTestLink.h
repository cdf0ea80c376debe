/*
 * A minimal Modbus RTU master used by the simulator tests. Free helpers build request frames
 * without CRC and render bytes as hex. RtuTestLink adds the CRC on send, keeps received bytes in
 * m_buf and cuts whole reply frames out of it by their expected length, reading more through the
 * transport's readSome until a frame is complete or the deadline passes. TcpRtuLink and PtyRtuLink
 * supply the two transports; bytes left over after a frame stay buffered for the next readReply,
 * so back-to-back replies are separated correctly.
 */
#pragma once
// A bare Modbus RTU master for the simulator tests, over TCP or a pseudo
// terminal. It builds requests, appends the CRC and reads whole reply frames.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <cstdint>
#include <vector>

#include "modbus/Crc.h"

namespace kvtio::simtest {

// Big-endian 16-bit field as Modbus puts it on the wire: 0x1234 gives bytes 12 34. Only the low 16
// bits of v are kept.
inline QByteArray be16(int v) {
    QByteArray b;
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
    return b;
}

// Request without CRC.
inline QByteArray readRequest(int id, int fc, int start, int count) {
    QByteArray r;
    r.append(char(id));
    r.append(char(fc));
    r += be16(start) + be16(count);
    return r;
}
// A single write (fc 5 or 6) has the same layout as a read request: id, fc and two 16-bit fields.
// Only the meaning of the fields differs, so the builder is reused.
inline QByteArray writeSingle(int id, int fc, int addr, int value) {
    return readRequest(id, fc, addr, value);
}
inline QByteArray writeMultiple(int id, int start, const std::vector<int>& regs) {
    QByteArray r;
    r.append(char(id));
    r.append(char(16));
    r += be16(start) + be16(int(regs.size()));
    // The byte count is one byte, so this layout holds only up to 127 registers.
    r.append(char(regs.size() * 2));
    for (int v : regs) r += be16(v);
    return r;
}
inline QByteArray hex(const QByteArray& b) {
    // Upper-case hex with spaces between bytes, so that failing comparisons print readable frames.
    return b.toHex(' ').toUpper();
}

class RtuTestLink {
public:
    virtual ~RtuTestLink() = default;
    virtual bool writeRaw(const QByteArray& bytes) = 0;
    // Whatever arrives before the deadline (empty on time-out or a closed link).
    virtual QByteArray readSome(int timeoutMs) = 0;

    bool send(const QByteArray& requestWithoutCrc) { return writeRaw(AppendCrc16(requestWithoutCrc)); }

    // One whole reply frame, cut by its own length: exception 5 bytes, reads
    // 5 + byte count, write echoes 8. Empty when nothing (or not enough) came.
    QByteArray readReply(int timeoutMs = 3000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // Zero means too few bytes to know the length yet, so the loop reads more.
            const int need = replyLength(m_buf);
            if (need > 0 && m_buf.size() >= need) {
                const QByteArray f = m_buf.left(need);
                // Bytes past this frame stay in m_buf and start the next readReply. This is how
                // two replies that arrive in one chunk are taken apart.
                m_buf.remove(0, need);
                return f;
            }
            const qint64 left = deadline.remainingTime();
            // On time-out any partial frame stays in m_buf, so it is prepended to whatever the
            // next read brings.
            if (left == 0) return {};
            const QByteArray more = readSome(int(left));
            if (more.isEmpty()) return {};  // time-out or the link closed
            m_buf += more;
        }
    }

    QByteArray transact(const QByteArray& requestWithoutCrc, int timeoutMs = 3000) {
        if (!send(requestWithoutCrc)) return {};
        return readReply(timeoutMs);
    }

    // Tests may put bytes here themselves, for example a first piece already read with readSome,
    // so that readReply completes the frame from the buffer.
    QByteArray& buffer() { return m_buf; }

    // Example: a read of 16 holding registers has byte count 32, so 5 + 32 = 37. Exception: id,
    // fc|0x80, code and CRC make 5. Any other function code is taken as an 8-byte echo of address
    // and value or count.
    static int replyLength(const QByteArray& b) {
        if (b.size() < 2) return 0;
        const uint8_t fc = uint8_t(b[1]);
        if (fc & 0x80) return 5;
        if (fc >= 1 && fc <= 4) return b.size() < 3 ? 0 : 5 + uint8_t(b[2]);
        return 8;
    }

protected:
    QByteArray m_buf;
};

class TcpRtuLink : public RtuTestLink {
public:
    bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1")) {
        m_sock.connectToHost(host, port);
        // Blocks for up to 5 s, so it returns false when the server is not listening.
        return m_sock.waitForConnected(5000);
    }
    bool writeRaw(const QByteArray& bytes) override {
        if (m_sock.write(bytes) != bytes.size()) return false;
        // The second check covers the case where the data already left before waiting began.
        return m_sock.waitForBytesWritten(3000) || m_sock.bytesToWrite() == 0;
    }
    QByteArray readSome(int timeoutMs) override {
        // Data already buffered by the socket is returned without waiting.
        if (m_sock.bytesAvailable() == 0 && !m_sock.waitForReadyRead(timeoutMs)) return {};
        return m_sock.readAll();
    }
    QTcpSocket& socket() { return m_sock; }

private:
    QTcpSocket m_sock;
};

class PtyRtuLink : public RtuTestLink {
public:
    ~PtyRtuLink() override { close(); }
    bool open(const QString& path) {
        close();
        // O_NONBLOCK makes writeRaw handle EAGAIN itself. O_NOCTTY keeps the terminal from
        // becoming the test's controlling terminal.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        termios tio{};
        if (tcgetattr(m_fd, &tio) == 0) {
            // Raw mode turns off echo and character translation, so binary frames pass through
            // unchanged.
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
        // Drops bytes from an earlier session so they cannot be taken as a reply.
        m_buf.clear();
        return true;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool writeRaw(const QByteArray& bytes) override {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            // With a full output buffer, waits up to 100 ms for room and then tries again. The
            // loop keeps going until every byte is written or a real error occurs.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd pfd{m_fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            if (n <= 0) return false;
            p += n;
            left -= n;
        }
        return true;
    }
    QByteArray readSome(int timeoutMs) override {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0) return {};
        char buf[1024];
        // One read of at most 1024 bytes. Longer replies arrive over several calls, which
        // readReply joins.
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

private:
    int m_fd = -1;
};

}  // namespace kvtio::simtest
