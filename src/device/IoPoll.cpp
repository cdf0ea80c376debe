#include "device/IoPoll.h"

#include "device/DeviceSession.h"

namespace kvtio {

QString IoPollStatus(const QHash<TRequestOutcome, int>& outcomes, bool linkUp) {
    if (outcomes.value(TRequestOutcome::LinkLost) > 0 || !linkUp) return QStringLiteral("lost");
    if (outcomes.value(TRequestOutcome::Exception) > 0) return QStringLiteral("exception");
    if (outcomes.value(TRequestOutcome::TimedOut) + outcomes.value(TRequestOutcome::Mismatch) +
            outcomes.value(TRequestOutcome::Cancelled) >
        0)
        return QStringLiteral("timeout");
    return QStringLiteral("ok");
}

TIoPollWatch::TIoPollWatch(TDeviceSession* session, QObject* parent)
    : QObject(parent), session_(session) {
    connect(session, &TDeviceSession::requestEnded, this, &TIoPollWatch::requestEnded);
    connect(session, &TDeviceSession::queueDrained, this, &TIoPollWatch::drained);
    connect(session->link(), &TSessionLink::lost, this, &TIoPollWatch::linkLost);
    // A poll's time is when its first request went out, as kvtio-cli takes
    // it just before it asks.
    connect(session->master(), &TModbusMaster::traffic, this, [this](const TTrafficEvent& e) {
        if (e.kind == TTrafficEvent::Sent && !pollStart_.isValid()) pollStart_ = QDateTime::currentDateTime();
    });
}

const QList<TIoColumn>& TIoPollWatch::columns() const {
    // A session's model is set up once.
    if (columns_.isEmpty() && session_->registerMap())
        columns_ = IoColumns(*session_->registerMap(), session_->ioLayout());
    return columns_;
}

bool TIoPollWatch::isIoRead(const TDataBind& r) {
    if (r.Opera != Tread) return false;
    return r.DataType == TDtaType::TPanelDI || r.DataType == TDtaType::TPanelDO || r.DataType == TDtaType::TPanelAI ||
           r.DataType == TDtaType::TAI;
}

bool TIoPollWatch::linkUp() const {
    const TSessionLink* link = session_->link();
    return link->isSerialMode() ? link->serialOpen() : link->tcpActive();
}

void TIoPollWatch::requestEnded(const TDataBind& request, TRequestOutcome outcome) {
    if (isIoRead(request)) ++outcomes_[outcome];
}

void TIoPollWatch::drained() {
    const QDateTime start = pollStart_;
    pollStart_ = QDateTime();
    if (outcomes_.isEmpty()) return;
    const QString status = IoPollStatus(outcomes_, linkUp());
    outcomes_.clear();
    emitPoll(start.isValid() ? start : QDateTime::currentDateTime(), status);
}

void TIoPollWatch::linkLost() {
    // The poll the loss cut short says so; else the loss is a poll of its
    // own, once.
    if (!outcomes_.isEmpty()) {
        drained();
        return;
    }
    if (!lastLost_) emitPoll(QDateTime::currentDateTime(), QStringLiteral("lost"));
}

void TIoPollWatch::emitPoll(const QDateTime& t, const QString& status) {
    lastLost_ = status == QLatin1String("lost");
    // Only the values of an answered poll: never old ones.
    const QList<TIoColumn>& cols = columns();
    emit polled({t, status,
                 status == QLatin1String("ok") ? IoValues(*session_->state(), cols) : QStringList(cols.size(), QString())});
}

}  // namespace kvtio
