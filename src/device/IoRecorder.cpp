#include "device/IoRecorder.h"

#include "device/DeviceSession.h"

namespace kvtio {

namespace {

bool isIoRead(const TDataBind& r) {
    if (r.Opera != Tread) return false;
    switch (r.DataType) {
        case TDtaType::TPanelDI:
        case TDtaType::TPanelDO:
        case TDtaType::TPanelAI:
        case TDtaType::TAI: return true;
        default: return false;
    }
}

}  // namespace

QString IoPollStatus(const QHash<TRequestOutcome, int>& outcomes, bool linkUp) {
    if (outcomes.value(TRequestOutcome::LinkLost) > 0 || !linkUp) return QStringLiteral("lost");
    if (outcomes.value(TRequestOutcome::Exception) > 0) return QStringLiteral("exception");
    if (outcomes.value(TRequestOutcome::TimedOut) + outcomes.value(TRequestOutcome::Mismatch) +
            outcomes.value(TRequestOutcome::Cancelled) >
        0)
        return QStringLiteral("timeout");
    return QStringLiteral("ok");
}

TIoRecorder::TIoRecorder(TDeviceSession* session, QObject* parent) : QObject(parent), session_(session) {
    connect(session_, &TDeviceSession::requestEnded, this, &TIoRecorder::requestEnded);
    connect(session_, &TDeviceSession::queueDrained, this, &TIoRecorder::drained);
    connect(session_->link(), &TSessionLink::lost, this, &TIoRecorder::linkLost);
    // A poll's time is when its first request went out, as kvtio-cli takes
    // it just before it asks.
    connect(session_->master(), &TModbusMaster::traffic, this, [this](const TTrafficEvent& e) {
        if (e.kind == TTrafficEvent::Sent && !pollStart_.isValid()) pollStart_ = QDateTime::currentDateTime();
    });
}

TIoRecorder::~TIoRecorder() = default;

bool TIoRecorder::linkUp() const {
    const TSessionLink* link = session_->link();
    return link->isSerialMode() ? link->serialOpen() : link->tcpActive();
}

bool TIoRecorder::start(const QString& path, QString* error) {
    stop();
    if (!session_->registerMap()) {
        if (error) *error = QStringLiteral("no model");
        return false;
    }
    columns_ = IoColumns(*session_->registerMap(), session_->ioLayout());
    header_ = IoCsvHeader(columns_);
    file_.emplace(path, TRecordSplit{});
    if (!file_->begin(QDateTime::currentDateTime(), header_)) {
        if (error) *error = file_->error();
        file_.reset();
        return false;
    }
    path_ = path;
    rows_ = 0;
    lastLost_ = false;
    // A poll already under way is not this recording's: its rows start with
    // the next one.
    outcomes_.clear();
    pollStart_ = QDateTime();
    emit recordingChanged(true);
    return true;
}

void TIoRecorder::stop() {
    if (!file_) return;
    file_.reset();  // closes the file
    outcomes_.clear();
    emit recordingChanged(false);
}

void TIoRecorder::requestEnded(const TDataBind& request, TRequestOutcome outcome) {
    if (!file_ || !isIoRead(request)) return;
    ++outcomes_[outcome];
}

void TIoRecorder::drained() {
    const QDateTime start = pollStart_;
    pollStart_ = QDateTime();
    if (!file_ || outcomes_.isEmpty()) return;
    const QString status = IoPollStatus(outcomes_, linkUp());
    outcomes_.clear();
    writeRow(start.isValid() ? start : QDateTime::currentDateTime(), status);
}

void TIoRecorder::linkLost() {
    if (!file_) return;
    // The poll the loss cut short says so (once its requests have ended);
    // else the loss is a row of its own, once.
    if (!outcomes_.isEmpty()) {
        drained();
        return;
    }
    if (lastLost_) return;
    writeRow(QDateTime::currentDateTime(), QStringLiteral("lost"));
}

void TIoRecorder::writeRow(const QDateTime& t, const QString& status) {
    // Only the values of an answered poll are written: never old ones.
    const QStringList values =
        status == QLatin1String("ok") ? IoValues(*session_->state(), columns_) : QStringList(columns_.size(), QString());
    if (!file_->write(t, IoCsvRow(t, values, status), header_)) {
        const QString why = file_->error();
        stop();
        emit failed(why);
        return;
    }
    ++rows_;
    lastLost_ = status == QLatin1String("lost");
    emit rowWritten(rows_, status);
}

}  // namespace kvtio
