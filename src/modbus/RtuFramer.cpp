/*
 * Counts burst bytes around the reply cutter and, at each burst end, decides whether its dropped
 * bytes are reported as noise.
 */
#include "modbus/RtuFramer.h"

namespace kvtio {

QList<QByteArray> TRtuFramer::feed(const QByteArray& bytes) {
    burstSize_ += bytes.size();
    return cutter_.feed(bytes);
}

TRtuFramer::TBurstEnd TRtuFramer::endBurst(bool atPause) {
    TBurstEnd end;
    if (atPause) end.frames = cutter_.drain();
    const QByteArray dropped = cutter_.takeDropped();
    end.size = burstSize_;
    burstSize_ = 0;
    sincePause_ += end.size;
    // sincePause_ sums the bursts cut by size, so short noise is judged by all bytes since the
    // last pause, not by this burst alone.
    if (!dropped.isEmpty() && sincePause_ >= rules_.minNoiseBurst) end.noise = dropped;
    if (atPause) sincePause_ = 0;
    return end;
}

QByteArray TRtuFramer::discard(const QByteArray& late) {
    QByteArray dropped = cutter_.flush();
    cutter_.clear();
    burstSize_ += late.size();
    return dropped + late;
}

void TRtuFramer::clear() {
    cutter_.clear();
    burstSize_ = 0;
    sincePause_ = 0;
}

}  // namespace kvtio
