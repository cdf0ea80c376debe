#pragma once
// The trend history of a module's IO: one series per IO column (the stable
// ids of a record file) and one of the polls' status, all fed by the same
// polls so that sample i of every series belongs to one poll. A poll that was
// not answered is a gap in every series; so is a pause longer than the
// longest step between polls (the refresh was off, the link was down), so
// that no line is ever drawn across a time nothing was read.
//
//   TTrendHistory h(columns, 86400);
//   h.setMaxStepMs(3 * refreshMs);
//   h.add(poll);                               // from TIoPollWatch::polled
//   h.writeCsv(file, fromMs, toMs);            // rows like a record file's

#include <QIODevice>
#include <QList>
#include <vector>

#include "device/IoPoll.h"
#include "device/IoRecord.h"
#include "device/TrendBuffer.h"

namespace kvtio {

class TTrendHistory {
public:
    TTrendHistory(QList<TIoColumn> columns, int capacity = 86400);

    const QList<TIoColumn>& columns() const { return columns_; }
    const TTrendSeries& series(int column) const { return series_[size_t(column)]; }
    int size() const { return status_.size(); }
    qint64 bytes() const;

    // Two polls further apart than this have a gap between them (0: never).
    void setMaxStepMs(qint64 ms) { maxStepMs_ = ms; }
    void add(const TIoPoll& poll);
    void clear();

    // The poll status of sample i: "ok", "timeout", "exception", "lost".
    QString statusAt(int i) const;
    // The value of column c at sample i as the module gave it ("2.500",
    // "1"), empty for a gap.
    QString textAt(int column, int i) const;
    // The last sample at or before t (-1 when none).
    int sampleAt(qint64 timeMs) const;

    // The samples of [fromMs, toMs] as CSV, byte for byte as a record file
    // of the same polls holds them: the header, then "time,values...,status"
    // lines ending in "\n". False when the device cannot be written.
    bool writeCsv(QIODevice& out, qint64 fromMs, qint64 toMs) const;

private:
    void addGap(qint64 timeMs, int status);

    QList<TIoColumn> columns_;
    std::vector<TTrendSeries> series_;
    TTrendSeries status_;  // the status code a poll (also the times of the samples)
    std::vector<int> decimals_;  // per column, as the module's texts have them
    qint64 maxStepMs_ = 0;
    qint64 lastPollMs_ = -1;
};

}  // namespace kvtio
