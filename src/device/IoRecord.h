#pragma once
// The IO of a module as rows of a record: one column per input and output
// under its stable id (DI-1, DO-2, voltage1, current2, temperature1), values
// in engineering units (V, mA, degrees Celsius; DI and DO as 0/1), a status
// per row (ok, timeout, exception, lost), and the CSV file the rows go to,
// written and flushed line by line and split by time or size.
//
//   const QList<TIoColumn> cols = IoColumns(*map, layout);
//   TRecordFile file(path, TRecordSplit::parse("hourly"));
//   file.write(now, IoCsvRow(now, cols, IoValues(state, cols), "ok"), IoCsvHeader(cols));

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "device/DeviceState.h"
#include "device/IoLayout.h"
#include "device/RegisterMap.h"

namespace kvtio {

class TSessionState;

struct TIoColumn {
    QString Id;    // "DI-1", "DO-2", "voltage1"
    QString Unit;  // "V", "mA", "℃"; empty for DI and DO
    TIoKey Key;
};

// The columns the model's IO has with these sensors, in the order DI, DO,
// analog inputs, temperature.
QList<TIoColumn> IoColumns(const TRegisterMap& map, const TIoLayout& layout);
// The values of the columns as the state holds them: "1"/"0" for DI and DO,
// the reading's text for an analog input; empty where nothing is known.
QStringList IoValues(const TSessionState& state, const QList<TIoColumn>& columns);

// "2026-12-17T08:00:12.125+08:00": milliseconds and the offset always.
QString IsoTimeWithOffset(const QDateTime& t);
// "time,DI-1,...,status".
QString IoCsvHeader(const QList<TIoColumn>& columns);
// One CSV line without its line end; values may be empty (not read).
QString IoCsvRow(const QDateTime& t, const QStringList& values, const QString& status);

// When a record file is split: never, every hour, every day, or after a size.
struct TRecordSplit {
    enum Kind { None, Hourly, Daily, Size } What = None;
    qint64 Bytes = 0;
    // "hourly", "daily", "10M", "500k", "4096" (bytes); nullopt for anything else.
    static std::optional<TRecordSplit> parse(const QString& text);
};

// A record file: each line is written and flushed at once, so that a killed
// program loses at most the line it was writing. With a split, each part is
// FILE's name with the start of the part before the suffix
// ("log-20261217-080000.csv"), its header first.
class TRecordFile {
public:
    TRecordFile(QString path, TRecordSplit split);
    // Writes line (and the header first in a new part); false with error()
    // when the file cannot be written.
    bool write(const QDateTime& t, const QString& line, const QString& header);
    // Opens the file (its header first when it is new) before the first
    // line: false with error() when it cannot be written.
    bool begin(const QDateTime& t, const QString& header) { return open(t, header); }
    void close() { file_.close(); }
    QString currentPath() const { return file_.fileName(); }
    QString error() const { return error_; }

private:
    bool open(const QDateTime& t, const QString& header);
    QString partName(const QDateTime& t) const;
    bool needsNewPart(const QDateTime& t) const;

    QString path_;
    TRecordSplit split_;
    QFile file_;
    QDateTime partStart_;
    QString error_;
};

}  // namespace kvtio
