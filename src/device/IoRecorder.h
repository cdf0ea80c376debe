#pragma once
// The IO of a session recorded to a CSV file, one row per poll, as
// `kvtio-cli record` writes it: a poll is every read of the IO blocks (DI,
// DO, analog) the queue holds until it runs empty (an automatic refresh tick,
// a read of the IO, a read-all). The row carries the values the poll read,
// or, when it was not wholly answered, empty values and why (timeout,
// exception, lost). A link that goes away between polls is a "lost" row of
// its own. A write that fails stops the recording and says why.
//
//   TIoRecorder rec(&session);
//   if (!rec.start(path, &why)) ...;      // the header is written at once
//   // ... rows follow the polls; rowWritten() after each
//   rec.stop();                           // the file is closed

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <optional>

#include "device/IoPoll.h"
#include "device/IoRecord.h"

namespace kvtio {

class TDeviceSession;

class TIoRecorder : public QObject {
    Q_OBJECT
public:
    explicit TIoRecorder(TDeviceSession* session, QObject* parent = nullptr);
    ~TIoRecorder() override;

    // Starts recording to path (rows are appended to a file that holds some,
    // under its header). False, with the reason in error, when the file
    // cannot be written; nothing is recorded then.
    bool start(const QString& path, QString* error = nullptr);
    // Closes the file; rows of a poll under way are not written.
    void stop();
    bool isRecording() const { return file_.has_value(); }
    QString path() const { return path_; }
    qint64 rows() const { return rows_; }

signals:
    void recordingChanged(bool on);
    void rowWritten(qint64 rows, const QString& status);
    // A row could not be written: the recording has stopped (why: the file
    // and the system's reason).
    void failed(const QString& why);

private:
    void writeRow(const TIoPoll& poll);

    TDeviceSession* session_;
    TIoPollWatch* polls_;
    QString header_;
    QString path_;
    std::optional<TRecordFile> file_;
    QDateTime started_;
    qint64 rows_ = 0;
};

}  // namespace kvtio
