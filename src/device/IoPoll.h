#pragma once
// The polls of a session's IO: each time the reads of the IO blocks (an
// automatic refresh tick, a read of the IO, a read-all) have all ended and
// the queue has run empty, one poll with the values of every IO column and
// a status: ok (every IO read answered), exception, timeout (no answer or a
// reply that did not fit) or lost (the link went away). Only an ok poll has
// values; the others have them empty, never old ones. A lost link is a poll
// of its own at once (once however long it stays away). This is what a
// record file's rows and a trend's samples are made of.
//
//   TIoPollWatch polls(&session);
//   connect(&polls, &TIoPollWatch::polled, [](const TIoPoll& p) { ... });

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include "device/IoRecord.h"
#include "modbus/ModbusMaster.h"

namespace kvtio {

class TDeviceSession;
struct TDataBind;

// The status of a poll from the outcomes of its requests: "lost" (the link
// went away, or linkUp is false), "exception", "timeout" (no answer, a reply
// out of step, or cancelled) or "ok".
QString IoPollStatus(const QHash<TRequestOutcome, int>& outcomes, bool linkUp);

struct TIoPoll {
    QDateTime Time;      // when its first request went out
    QString Status;      // "ok", "exception", "timeout", "lost"
    QStringList Values;  // one per column (IoValues); all empty unless ok
};

class TIoPollWatch : public QObject {
    Q_OBJECT
public:
    // The session outlives the watch; its model may be set up later.
    explicit TIoPollWatch(TDeviceSession* session, QObject* parent = nullptr);

    // The IO columns of the session's model (none before it is set up).
    const QList<TIoColumn>& columns() const;
    // Whether a read is an IO read a poll is made of.
    static bool isIoRead(const TDataBind& request);

signals:
    void polled(const kvtio::TIoPoll& poll);

private:
    void requestEnded(const TDataBind& request, TRequestOutcome outcome);
    void drained();
    void linkLost();
    bool linkUp() const;
    void emitPoll(const QDateTime& t, const QString& status);

    TDeviceSession* session_;
    mutable QList<TIoColumn> columns_;
    // The poll under way: when its first request went out, and the outcomes
    // of its IO reads.
    QDateTime pollStart_;
    QHash<TRequestOutcome, int> outcomes_;
    bool lastLost_ = false;  // the last poll said "lost"
};

}  // namespace kvtio
