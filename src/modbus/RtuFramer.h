#pragma once
// Cuts the bytes received from a module into Modbus RTU replies. The bytes of
// one burst (everything between two pauses of the line) go in as they come;
// each reply with a valid CRC comes out with its last byte, and at the end of
// the burst so do the bytes that formed no reply. The framer keeps no time:
// its owner tells it when the line paused.

#include <QByteArray>
#include <QList>

#include "modbus/ModbusRtu.h"

namespace kvtio {

// How a kind of line ends its bursts and reports bytes that formed no reply.
struct TRtuLineRules {
    // A burst also ends after this many bytes without a pause (0: only at a
    // pause). A serial port reads at most 1024 bytes at once.
    int maxBurst = 0;
    // Bytes that formed no reply are reported only when at least this many
    // bytes came since the last pause (0: always): on a serial line a shorter
    // burst is line noise and leaves no trace.
    int minNoiseBurst = 0;
    // Replies carry their number of value bytes (TrModbusRtuRcv::Len); the
    // TCP path leaves it 0.
    bool fillLen = false;
};

inline constexpr TRtuLineRules SerialLineRules{1024, RtuMinFrame, true};
inline constexpr TRtuLineRules TcpLineRules{0, 0, false};

class TRtuFramer {
public:
    explicit TRtuFramer(const TRtuLineRules& rules = {}) : rules_(rules) {}

    // Bytes received: every reply they complete, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The burst has reached maxBurst and ends without a pause.
    bool burstFull() const { return rules_.maxBurst > 0 && burstSize_ >= rules_.maxBurst; }
    // Bytes came since the burst last ended, or wait for the rest of a reply.
    bool busy() const { return burstSize_ > 0 || !cutter_.pending().isEmpty(); }

    struct TBurstEnd {
        QList<QByteArray> frames;  // replies found behind a false start (at a pause only)
        QByteArray noise;          // bytes that formed no reply, when they are to be reported
        qsizetype size = 0;        // bytes of the burst
    };
    // Ends the burst. At a pause a false start (noise that looks like the head
    // of a long reply) will never complete: the rest is searched for replies
    // behind it and everything else counts as noise.
    TBurstEnd endBurst(bool atPause);

    // Drops the bytes that wait for the rest of a reply and returns them with
    // late (bytes taken from the line unseen, which count in the burst but are
    // not cut). Noise not yet reported is forgotten.
    QByteArray discard(const QByteArray& late = QByteArray());
    // Bytes waiting for the rest of their reply.
    QByteArray pending() const { return cutter_.pending(); }
    void clear();

    const TRtuLineRules& rules() const { return rules_; }

private:
    TRtuLineRules rules_;
    RtuReplyCutter cutter_;
    qsizetype burstSize_ = 0;   // bytes since the burst last ended
    qsizetype sincePause_ = 0;  // bytes of earlier bursts ended by size since the last pause
};

}  // namespace kvtio
