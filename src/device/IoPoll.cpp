#include "device/IoPoll.h"

#include "device/DeviceSession.h"

namespace kvtio {

TIoPollWatch::TIoPollWatch(TDeviceSession* session, QObject* parent)
    : QObject(parent), session_(session) {
    if (session->registerMap()) columns_ = IoColumns(*session->registerMap(), session->ioLayout());
    connect(session, &TDeviceSession::requestEnded, this, &TIoPollWatch::requestEnded);
    connect(session, &TDeviceSession::queueDrained, this, &TIoPollWatch::drained);
    connect(session->link(), &TSessionLink::lost, this, &TIoPollWatch::linkLost);
}

bool TIoPollWatch::isIoRead(const TDataBind& r) {
    if (r.Opera != Tread) return false;
    return r.DataType == TDtaType::TPanelDI || r.DataType == TDtaType::TPanelDO || r.DataType == TDtaType::TPanelAI ||
           r.DataType == TDtaType::TAI;
}

void TIoPollWatch::requestEnded(const TDataBind& request, TRequestOutcome outcome) {
    if (!isIoRead(request)) return;
    if (reads_++ == 0) first_ = QDateTime::currentDateTime();
    switch (outcome) {
        case TRequestOutcome::Answered:
            break;
        case TRequestOutcome::Exception:
            exception_ = true;
            break;
        case TRequestOutcome::LinkLost:
            lost_ = true;
            break;
        default:  // no answer, a reply that did not fit, the queue emptied
            timeout_ = true;
            break;
    }
}

void TIoPollWatch::drained() {
    if (reads_ == 0) return;
    TIoPoll p;
    p.Time = first_;
    p.Status = lost_ ? QStringLiteral("lost")
               : exception_ ? QStringLiteral("exception")
               : timeout_   ? QStringLiteral("timeout")
                            : QStringLiteral("ok");
    p.Values = p.Status == QLatin1String("ok") ? IoValues(*session_->state(), columns_)
                                                : QStringList(columns_.size(), QString());
    reads_ = 0;
    lost_ = exception_ = timeout_ = false;
    emit polled(p);
}

void TIoPollWatch::linkLost() {
    // The reads under way end as lost by themselves; a link lost between
    // polls is said at once.
    if (reads_ > 0) {
        lost_ = true;
        return;
    }
    emit polled({QDateTime::currentDateTime(), QStringLiteral("lost"), QStringList(columns_.size(), QString())});
}

}  // namespace kvtio
