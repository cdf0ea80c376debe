/*
 * Feeds one TTrendSeries per column plus a status series from each poll, appending to every series
 * on every call so that index i lines up across all of them. A failed poll, or a silence longer
 * than maxStepMs_, appends a gap to all. statusAt and textAt read back by index, sampleAt finds an
 * index by time, and writeCsv rebuilds record-file rows from these.
 */
#include "device/TrendHistory.h"

#include <QDateTime>
#include <cmath>

namespace kvtio {

namespace {

// The status codes kept as a series' values.
const char* const kStatus[] = {"ok", "timeout", "exception", "lost", "gap"};
constexpr int kGap = 4;  // the pause between two polls

// Only the first four codes are matched; any other status text counts as timeout (1), so kGap
// never comes from a poll.
int statusCode(const QString& s) {
    for (int i = 0; i < 4; ++i)
        if (s == QLatin1String(kStatus[i])) return i;
    return 1;
}

}  // namespace

TTrendHistory::TTrendHistory(QList<TIoColumn> columns, int capacity)
    : columns_(std::move(columns)), status_(capacity), decimals_(size_t(columns_.size()), 0) {
    series_.reserve(size_t(columns_.size()));
    for (int i = 0; i < columns_.size(); ++i) series_.emplace_back(capacity);
}

qint64 TTrendHistory::bytes() const {
    qint64 b = status_.bytes();
    for (const TTrendSeries& s : series_) b += s.bytes();
    return b;
}

void TTrendHistory::clear() {
    const int capacity = status_.capacity();
    status_ = TTrendSeries(capacity);
    for (TTrendSeries& s : series_) s = TTrendSeries(capacity);
    lastPollMs_ = -1;
}

void TTrendHistory::addGap(qint64 timeMs, int status) {
    status_.append(timeMs, status);
    for (TTrendSeries& s : series_) s.appendGap(timeMs);
}

void TTrendHistory::add(const TIoPoll& poll) {
    const qint64 t = poll.Time.toMSecsSinceEpoch();
    if (lastPollMs_ >= 0 && t < lastPollMs_) return;  // out of order: the history only grows
    // Nothing was read between the two: a hole, not a line.
    if (maxStepMs_ > 0 && lastPollMs_ >= 0 && t - lastPollMs_ > maxStepMs_ && t - 1 > lastPollMs_) addGap(t - 1, kGap);
    lastPollMs_ = t;
    const int code = statusCode(poll.Status);
    if (code != 0) {
        addGap(t, code);
        return;
    }
    status_.append(t, 0);
    for (int c = 0; c < columns_.size(); ++c) {
        const QString text = c < poll.Values.size() ? poll.Values[c] : QString();
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok) {
            series_[size_t(c)].appendGap(t);
            continue;
        }
        const int dot = int(text.indexOf(QLatin1Char('.')));
        // The column keeps the decimal places of its latest valid text: "2.500" has its dot at
        // index 1 of 5 characters, giving 3; textAt prints every value of the column with this
        // count.
        decimals_[size_t(c)] = dot < 0 ? 0 : int(text.size()) - dot - 1;
        series_[size_t(c)].append(t, v);
    }
}

QString TTrendHistory::statusAt(int i) const {
    const double code = status_.valueAt(i);
    // A NaN status reads as timeout; other codes are clamped to the table's range.
    return QLatin1String(kStatus[std::isnan(code) ? 1 : std::clamp(int(code), 0, 4)]);
}

QString TTrendHistory::textAt(int column, int i) const {
    const double v = series_[size_t(column)].valueAt(i);
    if (std::isnan(v)) return QString();
    return QString::number(v, 'f', decimals_[size_t(column)]);
}

int TTrendHistory::sampleAt(qint64 timeMs) const {
    int lo = 0, hi = status_.size();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // The search finds the first sample after t, so the one before it is the last at or before
        // t.
        if (status_.timeAt(mid) <= timeMs) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

bool TTrendHistory::writeCsv(QIODevice& out, qint64 fromMs, qint64 toMs) const {
    QByteArray text = IoCsvHeader(columns_).toUtf8() + '\n';
    // sampleAt(fromMs - 1) + 1 is the first sample at or after fromMs; the loop stops at the first
    // sample past toMs.
    for (int i = std::max(0, sampleAt(fromMs - 1) + 1); i < status_.size(); ++i) {
        const qint64 t = status_.timeAt(i);
        if (t > toMs) break;
        if (statusAt(i) == QLatin1String("gap")) continue;  // a pause, not a poll
        QStringList values;
        values.reserve(columns_.size());
        for (int c = 0; c < columns_.size(); ++c) values << textAt(c, i);
        text += IoCsvRow(QDateTime::fromMSecsSinceEpoch(t), values, statusAt(i)).toUtf8() + '\n';
        // Output is written in pieces of about 1 MiB, so a long range never holds all its rows in
        // memory at once.
        if (text.size() > (1 << 20)) {
            if (out.write(text) != text.size()) return false;
            text.clear();
        }
    }
    return out.write(text) == text.size();
}

}  // namespace kvtio
