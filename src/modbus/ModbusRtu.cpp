/*
 * Decodes received RTU frames into reply records, names exception codes, turns hex text into bytes
 * and back, and cuts a received byte stream into whole replies. RtuReplyLength tells a reply's
 * length from its first two or three bytes. RtuReplyCutter::cut splits the buffer by that length,
 * checks each candidate's CRC and, when nothing fits, drops one byte and looks again, keeping the
 * dropped bytes for takeDropped. feed cuts and then waits for the rest of an incomplete reply,
 * drain cuts at a gap and gives incomplete candidates up, and flush hands back whatever is left.
 */
#include "modbus/ModbusRtu.h"

#include <algorithm>

#include "modbus/Crc.h"

namespace kvtio {

namespace {

// Dropped bytes are kept for the log line written at the next gap; a carrier
// that never asks for them must not grow the buffer without end.
constexpr int kMaxDroppedKept = 4096;

}  // namespace

// The value skips the id, the function code, byte 2 and the two CRC bytes: for the 7-byte reply 01
// 03 02 00 0A plus CRC, Value is mid(3, 2), which is 00 0A. A 5-byte frame leaves Value empty.
std::optional<TrModbusRtuRcv> DecodeRtuFrame(const QByteArray& frame, bool fillLen) {
    const int n = int(frame.size());
    if (n < RtuMinFrame || !FrameCrcValid(frame)) return std::nullopt;
    TrModbusRtuRcv r;
    r.DevId = uint8_t(frame[0]);
    r.FunCode = uint8_t(frame[1]);
    r.Value = frame.mid(3, n - 5);
    r.Frame = frame;
    if (fillLen) r.Len = uint8_t(std::min(n - 5, 255));
    return r;
}

QString ModbusExceptionName(uint8_t code) {
    switch (code) {
        case 1: return QStringLiteral("illegal function");
        case 2: return QStringLiteral("illegal data address");
        case 3: return QStringLiteral("illegal data value");
        case 4: return QStringLiteral("server device failure");
        case 5: return QStringLiteral("acknowledge");
        case 6: return QStringLiteral("server device busy");
        case 8: return QStringLiteral("memory parity error");
        case 10: return QStringLiteral("gateway path unavailable");
        case 11: return QStringLiteral("gateway target device failed to respond");
        default: return QStringLiteral("unknown exception");
    }
}

// Digits are first gathered as their values 0 to 15 so that pairing them is plain arithmetic.
// Empty or all-blank text gives an empty array, not nullopt.
std::optional<QByteArray> ParseRawHex(const QString& text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '\r' || u == '\n') continue;
        int d = -1;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
        if (d < 0) return std::nullopt;
        digits.append(char(d));
    }
    QByteArray bytes((digits.size() + 1) / 2, '\0');
    // The loop reads pairs only, so with an odd count the last byte keeps its zero: "ABC" gives
    // three digits and two bytes, AB 00.
    for (int i = 1; i < digits.size(); i += 2) bytes[i / 2] = char(digits[i - 1] * 16 + digits[i]);
    return bytes;
}

QString RtuFrameHex(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    s.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = uint8_t(c);
        s.append(QLatin1Char(digits[b >> 4]));
        s.append(QLatin1Char(digits[b & 0x0F]));
        s.append(QLatin1Char(' '));
    }
    return s;
}

// The exception bit is tested before the switch, so 0x83 gives 5 without needing byte 2. For
// reads, 01 03 04 gives 5 + 4 = 9.
int RtuReplyLength(const char* bytes, int available) {
    if (available < 2) return 0;
    const auto fc = uint8_t(bytes[1]);
    if (fc & 0x80) return 5;  // exception: id, fc | 0x80, exception code, CRC
    switch (fc) {
        case 1:
        case 2:
        case 3:
        case 4:
            if (available < 3) return 0;
            return 5 + uint8_t(bytes[2]);
        case 5:
        case 6:
        case 15:
        case 16: return 8;  // echo of the request head
        default: return -1;
    }
}

QList<QByteArray> RtuReplyCutter::feed(const QByteArray& bytes) {
    buf_.append(bytes);
    return cut(false);
}

// Only the waiting bytes go. The dropped bytes stay for takeDropped.
QByteArray RtuReplyCutter::flush() {
    QByteArray rest;
    rest.swap(buf_);
    resyncing_ = false;
    return rest;
}

QList<QByteArray> RtuReplyCutter::drain() { return cut(true); }

QByteArray RtuReplyCutter::takeDropped() {
    QByteArray d;
    d.swap(dropped_);
    return d;
}

void RtuReplyCutter::clear() {
    buf_.clear();
    dropped_.clear();
    resyncing_ = false;
}

// An incomplete frame and a bad CRC both give 0, so the look-ahead in cut skips both alike.
int RtuReplyCutter::completeFrameAt(int pos) const {
    const int avail = int(buf_.size()) - pos;
    const char* at = buf_.constData() + pos;
    const int len = RtuReplyLength(at, avail);
    if (len <= 0 || len > avail) return 0;
    return FrameCrcValid(reinterpret_cast<const uint8_t*>(at), len) ? len : 0;
}

QList<QByteArray> RtuReplyCutter::cut(bool atGap) {
    QList<QByteArray> frames;
    const char* data = buf_.constData();
    const int size = int(buf_.size());
    int pos = 0;
    // Each drop marks the stream as out of step, which is what lets an incomplete candidate be
    // passed over for a valid frame further on.
    auto drop = [&](int n) {
        dropped_.append(data + pos, n);
        pos += n;
        resyncing_ = true;
    };
    while (pos < size) {
        const int avail = size - pos;
        const int len = RtuReplyLength(data + pos, avail);
        if (len < 0) {
            drop(1);
            continue;
        }
        if (len == 0 || len > avail) {
            // An incomplete candidate. At a gap it will never complete. After
            // noise it is only a guess, and a complete frame with a valid CRC
            // further on wins over it. Otherwise it is the head of a reply still
            // coming in: wait for the rest.
            if (atGap) {
                drop(1);
                continue;
            }
            // Every later position is tried for a complete frame with a valid CRC. If one is
            // found, everything before it is dropped. Otherwise the candidate waits like a clean
            // one.
            if (resyncing_) {
                int k = pos + 1;
                while (k < size && completeFrameAt(k) == 0) ++k;
                if (k < size) {
                    drop(k - pos);
                    continue;
                }
            }
            break;
        }
        // Only one byte is dropped, so a real frame that starts inside the rejected candidate can
        // still be found.
        if (!FrameCrcValid(reinterpret_cast<const uint8_t*>(data + pos), len)) {
            drop(1);
            continue;
        }
        frames.append(QByteArray(data + pos, len));
        pos += len;
        // After a good frame the stream counts as clean again, so the next incomplete head waits
        // instead of being looked past.
        resyncing_ = false;
    }
    // Only the newest bytes are kept.
    if (dropped_.size() > kMaxDroppedKept) dropped_.remove(0, dropped_.size() - kMaxDroppedKept);
    // Consumed bytes are removed only after the loop, so data stays valid while it runs.
    buf_.remove(0, pos);
    if (atGap) resyncing_ = false;  // after a pause the next byte starts a frame
    return frames;
}

}  // namespace kvtio
