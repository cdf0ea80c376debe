#pragma once
// The recent history of one input or output for a trend: a ring of samples
// of bounded size (24 h at one sample a second by default), a sample that
// was not answered kept as a gap, and the min/max decimation a chart draws
// from, so that a day of samples costs a chart no more than its width.
//
//   TTrendSeries s(86400);
//   s.append(nowMs, 2.5);
//   s.appendGap(nowMs);                        // a time-out: a hole, never a line
//   QList<TTrendBucket> b = s.decimate(fromMs, toMs, 1920);

#include <QList>
#include <QtGlobal>
#include <vector>

namespace kvtio {

struct TTrendBucket {
    qint64 StartMs = 0;    // the bucket's first moment
    float Min = 0, Max = 0;
    bool HasValue = false; // a sample with a value fell in it
    bool HasGap = false;   // a sample without a value fell in it
};

class TTrendSeries {
public:
    explicit TTrendSeries(int capacity = 86400);

    // Samples come in time order; one older than the last is dropped.
    void append(qint64 timeMs, double value);
    void appendGap(qint64 timeMs);
    int size() const { return count_; }
    int capacity() const { return cap_; }
    // The bytes the samples take: the ring grows with them up to its capacity.
    qint64 bytes() const { return qint64(samples_.capacity()) * qint64(sizeof(Sample)); }
    qint64 firstMs() const;
    qint64 lastMs() const;
    // Sample i (0 the oldest): its time and value (NaN for a gap).
    qint64 timeAt(int i) const;
    double valueAt(int i) const;

    // The samples of [fromMs, toMs) in `buckets` equal slices of time: each
    // with the minimum and maximum of its values and whether a gap fell in it.
    QList<TTrendBucket> decimate(qint64 fromMs, qint64 toMs, int buckets) const;

private:
    struct Sample {
        qint32 OffsetMs;  // since base_
        float Value;      // NaN: no value (a gap)
    };
    const Sample& at(int i) const { return samples_[size_t((head_ + i) % int(samples_.size()))]; }
    void push(qint64 timeMs, float value);
    // The first sample at or after t (binary search over the ring).
    int lowerBound(qint64 t) const;

    std::vector<Sample> samples_;
    int cap_;
    int head_ = 0;   // the oldest sample
    int count_ = 0;
    qint64 base_ = -1;  // the time offsets are counted from
};

}  // namespace kvtio
