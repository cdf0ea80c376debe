#pragma once
// The polls of a session's IO: each time the reads of the IO blocks (an
// automatic refresh tick, a read of the IO, a read-all) have all ended and
// the queue has run empty, one poll with the values of every IO column and
// a status: ok (every IO read answered), exception, timeout (no answer or a
// reply that did not fit) or lost (the link went away). Only an ok poll has
// values; the others have them empty, never old ones. A lost link is a poll
// of its own at once. This is what a record file's rows and a trend's
// samples are made of.
//
//   TIoPollWatch polls(&session);
//   connect(&polls, &TIoPollWatch::polled, [](const TIoPoll& p) { ... });

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include "device/IoRecord.h"
#include "modbus/ModbusMaster.h"

namespace kvtio {

class TDeviceSession;
struct TDataBind;

struct TIoPoll {
    QDateTime Time;      // when its first read ended
    QString Status;      // "ok", "exception", "timeout", "lost"
    QStringList Values;  // one per column (IoValues); all empty unless ok
};

class TIoPollWatch : public QObject {
    Q_OBJECT
public:
    // The session must have its model set up; it outlives the watch.
    explicit TIoPollWatch(TDeviceSession* session, QObject* parent = nullptr);

    const QList<TIoColumn>& columns() const { return columns_; }
    // Whether a read is an IO read a poll is made of.
    static bool isIoRead(const TDataBind& request);

signals:
    void polled(const kvtio::TIoPoll& poll);

private:
    void requestEnded(const TDataBind& request, TRequestOutcome outcome);
    void drained();
    void linkLost();

    TDeviceSession* session_;
    QList<TIoColumn> columns_;
    int reads_ = 0;  // IO reads ended in the poll under way
    QDateTime first_;
    bool lost_ = false, exception_ = false, timeout_ = false;
};

}  // namespace kvtio
