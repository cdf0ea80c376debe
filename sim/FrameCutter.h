#pragma once
// Cuts a byte stream (serial line or TCP) into Modbus RTU request frames.
//
// Requests are cut by their length: function codes 1 to 6 are 8 bytes, 15 and
// 16 are 9 bytes plus their byte count. A candidate whose CRC does not match
// loses its first byte and the search goes on (resynchronisation). Frames of
// other function codes have no known length: the shortest run of at least four
// bytes ending in a matching CRC is taken. When the line has been silent for a
// gap, bytes that cannot complete a frame any more are thrown away one by one.

#include <QByteArray>
#include <vector>

namespace kvtio::sim {

class FrameCutter {
public:
    static constexpr int MaxUnknownFrame = 256;

    void feed(const QByteArray& bytes) { m_buf.append(bytes); }

    // Frames complete so far. gapElapsed: no more bytes came for a frame gap, so
    // an incomplete frame will stay incomplete. Bytes thrown away are appended to
    // *discarded when it is given.
    std::vector<QByteArray> take(bool gapElapsed, QByteArray* discarded = nullptr);

    int buffered() const { return int(m_buf.size()); }
    void clear() { m_buf.clear(); }

    // Length of a request starting at frame[0]: > 0 known, 0 unknown function
    // code, -1 more bytes needed to tell.
    static int requestLength(const QByteArray& buf);

private:
    // Length of the shortest CRC-valid run at the start of m_buf, 0 if none.
    int scanUnknown() const;

    QByteArray m_buf;
};

}  // namespace kvtio::sim
