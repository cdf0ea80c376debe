/*
 * Records the session's IO polls to a CSV file, one row per poll. The poll watch's polled signal
 * drives writeRow, which appends rows only while a file is open. start closes any earlier file,
 * then opens the new one with a header built from the current columns. A failed write closes the
 * file and reports why.
 */
#include "device/IoRecorder.h"

#include "device/DeviceSession.h"

namespace kvtio {

TIoRecorder::TIoRecorder(TDeviceSession* session, QObject* parent)
    : QObject(parent), session_(session), polls_(new TIoPollWatch(session, this)) {
    connect(polls_, &TIoPollWatch::polled, this, &TIoRecorder::writeRow);
}

TIoRecorder::~TIoRecorder() = default;

bool TIoRecorder::start(const QString& path, QString* error) {
    // Restarting first closes the current file and emits recordingChanged(false).
    stop();
    if (!session_->registerMap()) {
        if (error) *error = QStringLiteral("no model");
        return false;
    }
    header_ = IoCsvHeader(polls_->columns());
    started_ = QDateTime::currentDateTime();
    file_.emplace(path, TRecordSplit{});
    // The header stored here is passed with every row, so the columns stay those read at start.
    if (!file_->begin(started_, header_)) {
        if (error) *error = file_->error();
        file_.reset();
        return false;
    }
    path_ = path;
    rows_ = 0;
    emit recordingChanged(true);
    return true;
}

void TIoRecorder::stop() {
    if (!file_) return;
    file_.reset();  // closes the file
    emit recordingChanged(false);
}

void TIoRecorder::writeRow(const TIoPoll& poll) {
    // A poll already under way at the start is not this recording's.
    if (!file_ || poll.Time < started_) return;
    if (!file_->write(poll.Time, IoCsvRow(poll.Time, poll.Values, poll.Status), header_)) {
        // The reason is taken before stop() resets the file that holds it.
        const QString why = file_->error();
        stop();
        emit failed(why);
        return;
    }
    ++rows_;
    emit rowWritten(rows_, poll.Status);
}

}  // namespace kvtio
