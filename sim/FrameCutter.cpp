/*
 * take() loops over the buffered bytes. It sizes the frame at the front by its function code,
 * checks that frame's CRC, and either emits it or drops one byte. Frames with an unknown code fall
 * back to scanUnknown(), and undecidable bytes are kept until the gap.
 */
#include "FrameCutter.h"

#include <algorithm>
#include <cstdint>

#include "modbus/Crc.h"

namespace kvtio::sim {

namespace {

// One byte of CRC-16/MODBUS, so that a scan over growing lengths stays linear.
uint16_t crcStep(uint16_t crc, uint8_t b) {
    crc ^= b;
    // This is the reflected form of polynomial 0x8005. The caller supplies the initial 0xFFFF.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    return crc;
}

}  // namespace

int FrameCutter::requestLength(const QByteArray& buf) {
    if (buf.size() < 2) return -1;
    const uint8_t fc = uint8_t(buf[1]);
    if (fc >= 1 && fc <= 6) return 8;
    if (fc == 15 || fc == 16) {
        if (buf.size() < 7) return -1;
        // For example, a function 16 request whose byte count buf[6] is 4 has 7 header bytes, 4
        // data bytes and 2 CRC bytes, so 13 = 9 + 4.
        return 9 + uint8_t(buf[6]);
    }
    return 0;
}

int FrameCutter::scanUnknown() const {
    const int limit = std::min<int>(int(m_buf.size()), MaxUnknownFrame);
    const auto* p = reinterpret_cast<const uint8_t*>(m_buf.constData());
    uint16_t crc = 0xFFFF;
    // crc covers p[0 .. n-3] when length n is tested.
    for (int n = 2; n < limit; ++n) {
        crc = crcStep(crc, p[n - 2]);
        const int len = n + 1;
        // Because n < limit, len never exceeds the buffered size, so the CRC bytes read stay
        // inside m_buf. The first length tested is 4 (address, code, two CRC bytes), and the
        // earliest match wins.
        if (len >= 4 && crc == uint16_t(p[len - 2] | (p[len - 1] << 8))) return len;
    }
    return 0;
}

std::vector<QByteArray> FrameCutter::take(bool gapElapsed, QByteArray* discarded) {
    std::vector<QByteArray> frames;
    auto dropOne = [&] {
        if (discarded) discarded->append(m_buf[0]);
        m_buf.remove(0, 1);
    };
    while (!m_buf.isEmpty()) {
        const int len = requestLength(m_buf);
        if (len != 0) {
            if (len < 0 || m_buf.size() < len) {
                // Before the gap, a partial frame waits for more bytes. After it, the frame can no
                // longer complete, so its first byte goes and the rest is tried again.
                if (!gapElapsed) break;
                dropOne();
                continue;
            }
            if (FrameCrcValid(reinterpret_cast<const uint8_t*>(m_buf.constData()), len)) {
                frames.push_back(m_buf.left(len));
                m_buf.remove(0, len);
            } else {
                // On a CRC mismatch only one byte is dropped, so a real frame starting inside the
                // bad candidate is still found.
                dropOne();
            }
            continue;
        }
        const int n = scanUnknown();
        if (n > 0) {
            frames.push_back(m_buf.left(n));
            m_buf.remove(0, n);
            continue;
        }
        // An unknown-code run with no CRC match is kept until the gap or until 256 bytes have
        // arrived, because scanUnknown never looks further than that.
        if (gapElapsed || m_buf.size() >= MaxUnknownFrame) {
            dropOne();
            continue;
        }
        break;
    }
    return frames;
}

}  // namespace kvtio::sim
