/*
 * Counts a Modbus master's request outcomes, CRC errors, dropped replies and reply times by
 * connecting lambdas to its signals. Counts from every master attached since the last reset() add
 * up, because attach() rewires the signals but keeps the counts. A timer restarted at each sent
 * frame gives the reply time when an answered or exception request finishes. json() and lines()
 * render the same counts, with percentiles taken by nearest rank over a sorted copy of the reply
 * times.
 */
#include "modbus/LinkStats.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "modbus/ModbusMaster.h"

namespace kvtio {

TLinkStats::TLinkStats(QObject* parent) : QObject(parent) {}

// Dropping the old connections first keeps a second attach from counting each signal twice; a null
// master leaves the stats unhooked.
void TLinkStats::attach(TModbusMaster* master) {
    for (const auto& h : hooks_) disconnect(h);
    hooks_.clear();
    master_ = master;
    if (!master) return;
    hooks_ << connect(master, &TModbusMaster::traffic, this, [this](const TTrafficEvent& e) {
        // Sent traffic restarts the reply clock; Other traffic is counted as a CRC error.
        if (e.kind == TTrafficEvent::Sent) sinceSent_.start();
        else if (e.kind == TTrafficEvent::Other) ++c_.CrcErrors;
    });
    hooks_ << connect(master, &TModbusMaster::requestTimedOut, this, [this] { ++c_.TimedOut; });
    // A retry also counts as a time-out, so TimedOut can exceed the requests that finally ended
    // timed out.
    hooks_ << connect(master, &TModbusMaster::requestRetried, this, [this] { ++c_.TimedOut; });
    hooks_ << connect(master, &TModbusMaster::unmatchedReply, this, [this] { ++c_.LateDropped; });
    hooks_ << connect(master, &TModbusMaster::requestFinished, this, [this](TModbusRequest* r) {
        switch (r->outcome()) {
            case TRequestOutcome::Answered:
            case TRequestOutcome::Exception:
                ++c_.Requests;
                if (r->outcome() == TRequestOutcome::Answered) ++c_.Answered;
                else ++c_.Exceptions[r->exceptionCode()];
                // Measured from the most recent sent frame, so a retried request's time runs from
                // its last try.
                if (sinceSent_.isValid()) c_.ReplyMs << sinceSent_.elapsed();
                break;
            case TRequestOutcome::Mismatch:
                ++c_.Requests;
                ++c_.Mismatched;
                break;
            case TRequestOutcome::TimedOut: ++c_.Requests; break;
            case TRequestOutcome::LinkLost:
                ++c_.Requests;
                ++c_.LinkLost;
                break;
            // Pending, Cancelled and Sent outcomes add to no counter.
            default: break;
        }
    });
}

// Clears the counts only; the connections and the reply clock stay.
void TLinkStats::reset() { c_ = TLinkCounts(); }

qint64 TLinkStats::replyPercentile(double p) const {
    if (c_.ReplyMs.isEmpty()) return -1;
    QList<qint64> v = c_.ReplyMs;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const qsizetype rank = std::clamp<qsizetype>(qsizetype(std::ceil(p / 100.0 * double(v.size()))), 1, v.size());
    return v[rank - 1];
}

QJsonObject TLinkStats::json() const {
    QJsonObject o;
    o[QStringLiteral("requests")] = c_.Requests;
    o[QStringLiteral("answered")] = c_.Answered;
    o[QStringLiteral("timeouts")] = c_.TimedOut;
    o[QStringLiteral("crc-errors")] = c_.CrcErrors;
    o[QStringLiteral("mismatched")] = c_.Mismatched;
    o[QStringLiteral("late-dropped")] = c_.LateDropped;
    o[QStringLiteral("link-lost")] = c_.LinkLost;
    QJsonObject ex;
    for (auto it = c_.Exceptions.cbegin(); it != c_.Exceptions.cend(); ++it)
        ex[QStringLiteral("%1").arg(it.key(), 2, 16, QLatin1Char('0')).toUpper()] = it.value();
    o[QStringLiteral("exceptions")] = ex;
    QJsonObject t;
    if (!c_.ReplyMs.isEmpty()) {
        t[QStringLiteral("median")] = double(replyPercentile(50));
        t[QStringLiteral("p95")] = double(replyPercentile(95));
        // Without replies "reply-ms" stays an empty object.
        t[QStringLiteral("max")] = double(replyPercentile(100));
    }
    o[QStringLiteral("reply-ms")] = t;
    return o;
}

QStringList TLinkStats::lines() const {
    QStringList out;
    out << QStringLiteral("requests %1, answered %2, time-outs %3, CRC errors %4, mismatched %5, late replies dropped %6, link lost %7")
               .arg(c_.Requests)
               .arg(c_.Answered)
               .arg(c_.TimedOut)
               .arg(c_.CrcErrors)
               .arg(c_.Mismatched)
               .arg(c_.LateDropped)
               .arg(c_.LinkLost);
    QStringList ex;
    for (auto it = c_.Exceptions.cbegin(); it != c_.Exceptions.cend(); ++it)
        ex << QStringLiteral("%1 x%2").arg(it.key(), 2, 16, QLatin1Char('0')).arg(it.value());
    out << QStringLiteral("exception replies: %1").arg(ex.isEmpty() ? QStringLiteral("none") : ex.join(QStringLiteral(", ")));
    if (c_.ReplyMs.isEmpty())
        out << QStringLiteral("reply time: no replies");
    else
        out << QStringLiteral("reply time: median %1 ms, p95 %2 ms, max %3 ms")
                   .arg(replyPercentile(50))
                   .arg(replyPercentile(95))
                   .arg(replyPercentile(100));
    return out;
}

}  // namespace kvtio
