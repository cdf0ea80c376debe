/*
 * Stores samples in a ring of 32-bit offsets from base_ with float values, a gap being NaN. push
 * keeps time order, rebases the offsets before they would overflow, grows the vector toward cap_
 * and, once full, overwrites the oldest sample. Reads index the ring from head_, and decimate
 * folds a time range into min/max buckets in a single pass.
 */
#include "device/TrendBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtio {

// A capacity below 1 is raised to 1.
TTrendSeries::TTrendSeries(int capacity) : cap_(std::max(1, capacity)) {}

void TTrendSeries::append(qint64 timeMs, double value) { push(timeMs, float(value)); }

void TTrendSeries::appendGap(qint64 timeMs) { push(timeMs, std::numeric_limits<float>::quiet_NaN()); }

void TTrendSeries::push(qint64 timeMs, float value) {
    // A sample earlier than the last is dropped; an equal time is kept.
    if (count_ > 0 && timeMs < lastMs()) return;
    if (base_ < 0) base_ = timeMs;
    // The offsets are 32 bits (about 24 days): samples older than that before
    // the new one are let go, and the offsets counted from the oldest kept.
    if (timeMs - base_ > std::numeric_limits<qint32>::max()) {
        while (count_ > 0 && timeMs - firstMs() > std::numeric_limits<qint32>::max()) {
            head_ = (head_ + 1) % int(samples_.size());
            --count_;
        }
        // The offsets are recomputed from the oldest sample kept, which becomes offset 0; with
        // none kept, the new sample becomes the base.
        const qint64 newBase = count_ > 0 ? firstMs() : timeMs;
        for (int i = 0; i < count_; ++i) {
            Sample& s = samples_[size_t((head_ + i) % int(samples_.size()))];
            s.OffsetMs = qint32(base_ + s.OffsetMs - newBase);
        }
        base_ = newBase;
    }
    const Sample s{qint32(timeMs - base_), value};
    const int size = int(samples_.size());
    if (count_ < size) {
        // A slot let go by the rebasing above.
        samples_[size_t((head_ + count_) % size)] = s;
        ++count_;
    } else if (size < cap_) {
        // The ring grows with its samples, in steps, never past its capacity.
        if (head_ != 0) {
            // Rotating puts the oldest sample at index 0 so that push_back appends after the
            // newest; reserve starts at 1024 and doubles, clamped to cap_: 0→1024, 1024→2048, and
            // so on up to cap_.
            std::rotate(samples_.begin(), samples_.begin() + head_, samples_.end());
            head_ = 0;
        }
        if (samples_.size() == samples_.capacity())
            samples_.reserve(size_t(std::min(cap_, std::max(1024, 2 * size))));
        samples_.push_back(s);
        ++count_;
    } else {
        // Full ring: the newest overwrites the oldest and head_ moves on to the next oldest.
        samples_[size_t(head_)] = s;
        head_ = (head_ + 1) % size;
    }
}

// Both ends read 0 when the series is empty.
qint64 TTrendSeries::firstMs() const { return count_ ? base_ + at(0).OffsetMs : 0; }
qint64 TTrendSeries::lastMs() const { return count_ ? base_ + at(count_ - 1).OffsetMs : 0; }
qint64 TTrendSeries::timeAt(int i) const { return base_ + at(i).OffsetMs; }
double TTrendSeries::valueAt(int i) const { return double(at(i).Value); }

int TTrendSeries::lowerBound(qint64 t) const {
    int lo = 0, hi = count_;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (timeAt(mid) < t) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

QList<TTrendBucket> TTrendSeries::decimate(qint64 fromMs, qint64 toMs, int buckets) const {
    QList<TTrendBucket> out;
    if (buckets <= 0 || toMs <= fromMs) return out;
    out.resize(buckets);
    const double width = double(toMs - fromMs) / buckets;
    for (int b = 0; b < buckets; ++b) out[b].StartMs = fromMs + qint64(std::floor(b * width));
    // The ring as at most two runs of memory, without a division a sample.
    const int cap = int(samples_.size());
    // Samples before fromMs are skipped by binary search; the loop stops at the first offset at or
    // past toMs, since samples are in time order.
    const int first = lowerBound(fromMs);
    const double perMs = buckets / double(toMs - fromMs);
    const qint64 offFrom = fromMs - base_, offTo = toMs - base_;
    TTrendBucket* const o = out.data();
    int i = first;
    while (i < count_) {
        const int start = (head_ + i) % cap;
        const int run = std::min(count_ - i, cap - start);
        const Sample* p = samples_.data() + start;
        const Sample* const end = p + run;
        for (; p != end; ++p) {
            const qint64 off = p->OffsetMs;
            if (off >= offTo) return out;
            // Example: fromMs 0, toMs 1000 and 10 buckets give perMs 0.01, so a sample at 250 ms
            // lands in bucket 2; the clamp keeps rounding at the right edge inside the last
            // bucket.
            const int b = std::min(buckets - 1, int(double(off - offFrom) * perMs));
            TTrendBucket& k = o[b];
            const float v = p->Value;
            // A NaN only marks the bucket; it never touches Min or Max.
            if (std::isnan(v)) {
                k.HasGap = true;
            } else if (!k.HasValue) {
                k.Min = k.Max = v;
                k.HasValue = true;
            } else {
                k.Min = std::min(k.Min, v);
                k.Max = std::max(k.Max, v);
            }
        }
        i += run;
    }
    return out;
}

}  // namespace kvtio
