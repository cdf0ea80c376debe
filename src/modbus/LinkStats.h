#pragma once
// Statistics of a master's link: requests that went out and how they ended,
// CRC errors (received bytes that made no valid reply), exception replies by
// code, late or foreign replies that were dropped, and the reply times.
//
//   TLinkStats stats;
//   stats.attach(session.master());
//   ... requests ...
//   QJsonObject j = stats.json();   // or stats.lines()

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace kvtio {

class TModbusMaster;

struct TLinkCounts {
    int Requests = 0;  // went out and ended with a reply, a time-out or a lost link
    int Answered = 0;
    int TimedOut = 0;  // every time-out, retried ones included
    int CrcErrors = 0;
    int Mismatched = 0;  // a reply that was not the waiting request's
    int LateDropped = 0;  // replies no request waited for
    int LinkLost = 0;
    QMap<int, int> Exceptions;  // by exception code
    QList<qint64> ReplyMs;      // answered and exception replies
};

class TLinkStats : public QObject {
    Q_OBJECT
public:
    explicit TLinkStats(QObject* parent = nullptr);
    // Follows master's requests and traffic from now on (one master at a time).
    void attach(TModbusMaster* master);
    void reset();
    const TLinkCounts& counts() const { return c_; }
    // Median, 95th percentile and maximum of the reply times (ms); -1 without replies.
    qint64 replyPercentile(double p) const;
    // {"requests":..,"answered":..,"timeouts":..,"crc-errors":..,"mismatched":..,
    //  "late-dropped":..,"link-lost":..,"exceptions":{"02":1},"reply-ms":{"median":..,"p95":..,"max":..}}
    QJsonObject json() const;
    // The same as lines of text ("requests 63, answered 62, ...").
    QStringList lines() const;

private:
    TLinkCounts c_;
    QPointer<TModbusMaster> master_;
    QList<QMetaObject::Connection> hooks_;
    QElapsedTimer sinceSent_;
};

}  // namespace kvtio
