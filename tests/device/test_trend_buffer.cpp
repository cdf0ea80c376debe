// The trend's history: a bounded ring in time order, gaps kept as gaps, and
// the min/max decimation a chart draws from.

#include <gtest/gtest.h>

#include <cmath>

#include "device/TrendBuffer.h"

using namespace kvtio;

TEST(TrendSeries, KeepsTheNewestSamplesInOrderAndDropsOlderOnes) {
    TTrendSeries s(4);
    for (int i = 0; i < 6; ++i) s.append(1000 * i, i * 1.5);
    s.append(2500, 99);  // older than the last: dropped
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s.firstMs(), 2000);
    EXPECT_EQ(s.lastMs(), 5000);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.timeAt(i), 1000 * (i + 2));
        EXPECT_FLOAT_EQ(float(s.valueAt(i)), float((i + 2) * 1.5));
    }
}

// A day's ring costs what it holds until it is full, and never more than
// its capacity; the order survives the growth and the wrap.
TEST(TrendSeries, GrowsWithItsSamplesUpToItsCapacity) {
    TTrendSeries s(86400);
    for (int i = 0; i < 10; ++i) s.append(1000 * i, i);
    EXPECT_LT(s.bytes(), 86400 / 8 * 8);
    for (int i = 10; i < 100000; ++i) s.append(1000LL * i, i);
    EXPECT_EQ(s.bytes(), 86400 * 8);
    ASSERT_EQ(s.size(), 86400);
    EXPECT_EQ(s.firstMs(), 1000LL * (100000 - 86400));
    for (int i : {0, 1, 50000, 86399}) EXPECT_EQ(s.valueAt(i), double(100000 - 86400 + i)) << i;
}

TEST(TrendSeries, DecimationGivesMinMaxPerSliceAndKeepsGaps) {
    TTrendSeries s(100);
    // 0..9 s: values 0..9, with a time-out at 5 s.
    for (int i = 0; i < 10; ++i) {
        if (i == 5) s.appendGap(5000);
        else s.append(1000 * i, i);
    }
    const QList<TTrendBucket> b = s.decimate(0, 10000, 5);
    ASSERT_EQ(b.size(), 5);
    const float mins[5] = {0, 2, 4, 6, 8}, maxs[5] = {1, 3, 4, 7, 9};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(b[k].StartMs, 2000 * k);
        EXPECT_TRUE(b[k].HasValue) << k;
        EXPECT_FLOAT_EQ(b[k].Min, mins[k]) << k;
        EXPECT_FLOAT_EQ(b[k].Max, maxs[k]) << k;
        EXPECT_EQ(b[k].HasGap, k == 2) << k;
    }
    // A window beyond the samples: empty slices, neither values nor gaps.
    for (const TTrendBucket& e : s.decimate(20000, 30000, 4)) EXPECT_FALSE(e.HasValue || e.HasGap);
    // Only gaps: no value is made up.
    TTrendSeries g(10);
    g.appendGap(0);
    g.appendGap(1000);
    const QList<TTrendBucket> gb = g.decimate(0, 2000, 1);
    EXPECT_TRUE(gb[0].HasGap);
    EXPECT_FALSE(gb[0].HasValue);
}

TEST(TrendSeries, RunsLongerThanThe32BitOffsetsReach) {
    TTrendSeries s(3);
    const qint64 day = 86400000;
    s.append(0, 1);
    s.append(20 * day, 2);
    // 40 days after the first sample: the first is let go, the rest keep
    // their times.
    s.append(40 * day, 3);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s.timeAt(0), 20 * day);
    EXPECT_EQ(s.timeAt(1), 40 * day);
    EXPECT_FLOAT_EQ(float(s.valueAt(0)), 2.0f);
    s.append(41 * day, 5);
    EXPECT_EQ(s.timeAt(2), 41 * day);
    s.append(100 * day, 4);  // nothing kept is that recent
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s.lastMs(), 100 * day);
    EXPECT_FLOAT_EQ(float(s.valueAt(0)), 4.0f);
}

// ---- the history of a module's IO, fed by its polls -------------------------

#include <QBuffer>

#include "device/TrendHistory.h"

namespace {

QList<TIoColumn> TwoColumns() {
    return {{QStringLiteral("DI-1"), QString(), TIoKey::lamp(1)},
            {QStringLiteral("voltage1"), QStringLiteral("V"), TIoKey::voltage(1)}};
}

TIoPoll Poll(qint64 ms, const char* status, QStringList values) {
    return {QDateTime::fromMSecsSinceEpoch(ms), QString::fromLatin1(status),
            std::move(values)};
}

}  // namespace

TEST(TrendHistory, PollsBecomeAlignedSamplesGapsAndCsvRowsLikeARecordFile) {
    TTrendHistory h(TwoColumns(), 100);
    h.setMaxStepMs(3000);
    const qint64 t0 = 1'797'465'600'000;  // 2026-12-17 08:00:00 +08:00
    h.add(Poll(t0, "ok", {"1", "2.500"}));
    h.add(Poll(t0 + 1000, "ok", {"0", "12.345"}));
    h.add(Poll(t0 + 2000, "timeout", {"", ""}));
    h.add(Poll(t0 + 3000, "ok", {"1", "-0.125"}));
    h.add(Poll(t0 + 60000, "ok", {"1", "3.000"}));  // a minute without polls before it
    h.add(Poll(t0 + 59000, "ok", {"0", "9.000"}));  // older than the last: dropped

    // Every poll a sample in every series; the pause a gap just before the next poll.
    ASSERT_EQ(h.size(), 6);
    EXPECT_EQ(h.series(1).timeAt(4), t0 + 59999);
    EXPECT_TRUE(std::isnan(h.series(1).valueAt(4)));
    EXPECT_TRUE(std::isnan(h.series(0).valueAt(2)));
    EXPECT_EQ(h.statusAt(2), QStringLiteral("timeout"));
    EXPECT_EQ(h.textAt(1, 1), QStringLiteral("12.345"));
    EXPECT_EQ(h.sampleAt(t0 + 2500), 2);
    EXPECT_EQ(h.sampleAt(t0 - 1), -1);
    // Decimated over the minute: the line breaks at the time-out and at the pause.
    const QList<TTrendBucket> b = h.series(1).decimate(t0, t0 + 60001, 60001);
    EXPECT_TRUE(b[2000].HasGap && !b[2000].HasValue);
    EXPECT_TRUE(b[59999].HasGap);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    ASSERT_TRUE(h.writeCsv(csv, t0 + 1000, t0 + 60000));
    // Times with this machine's offset, as a record file has them.
    auto at = [](qint64 ms) { return IsoTimeWithOffset(QDateTime::fromMSecsSinceEpoch(ms)); };
    const QString expected = QStringLiteral("time,DI-1,voltage1,status\n") +  //
                             at(t0 + 1000) + QStringLiteral(",0,12.345,ok\n") +  //
                             at(t0 + 2000) + QStringLiteral(",,,timeout\n") +    //
                             at(t0 + 3000) + QStringLiteral(",1,-0.125,ok\n") +  //
                             at(t0 + 60000) + QStringLiteral(",1,3.000,ok\n");
    EXPECT_EQ(QString::fromUtf8(csv.data()), expected);
}
