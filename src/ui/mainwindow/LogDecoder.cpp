#include "ui/mainwindow/LogDecoder.h"

#include "device/DeviceSession.h"
#include "i18n/ResStrings.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "util/Globals.h"

namespace kvtio {

TLogDecoder::TLogDecoder(TDeviceSession* session, LogPaneWidget* pane, QObject* parent)
    : QObject(parent), session_(session), pane_(pane) {
    // Both run on the user-interface thread right after the entry they
    // explain was written, before anything else reaches the pane.
    connect(session_->master(), &TModbusMaster::traffic, this, &TLogDecoder::traffic);
    connect(session_, &TDeviceSession::requestTimedOut, this, &TLogDecoder::timedOut);
}

void TLogDecoder::setRowNamer(TFrameText::TRowNamer namer) {
    namer_ = std::move(namer);
    map_ = nullptr;  // made again with the namer
}

TFrameText& TLogDecoder::words() {
    const TRegisterMap* map = session_->registerMap();
    if (!en_ || map != map_) {
        map_ = map;
        en_.emplace(map, false);
        zh_.emplace(map, true);
        en_->setRowNamer(namer_);
        zh_->setRowNamer(namer_);
    }
    return CurrentLanguageIsChinese() ? *zh_ : *en_;
}

void TLogDecoder::traffic(const TTrafficEvent& e) {
    // With the traffic lines off there is no frame to explain.
    if (!enabled_ || !ShowStream.load(std::memory_order_relaxed)) return;
    if (e.kind == TTrafficEvent::Sent) {
        // Both languages follow the requests, so that a change of language
        // reads the next reply against the right request.
        words();
        const QString en = en_->request(e.bytes), zh = zh_->request(e.bytes);
        write(CurrentLanguageIsChinese() ? zh : en);
    } else if (e.kind == TTrafficEvent::Received) {
        write(words().reply(e.bytes));
    } else {
        write(words().noise(e.bytes));
    }
}

void TLogDecoder::timedOut(const QByteArray& frame) {
    if (!enabled_) return;
    // Under the time-out warning: what went unanswered. The frame has no
    // CRC here; the request text takes it either way.
    TFrameText& w = words();
    const QString text = w.request(frame);
    (&w == &*en_ ? *zh_ : *en_).request(frame);
    write(text);
}

void TLogDecoder::write(const QString& text) {
    LogLineStyle style;
    style.rgb = Colour;
    style.hasColor = true;
    style.pointSize = 11;
    pane_->appendLine(lead() + text, style);
    pane_->scrollToEnd();
}

}  // namespace kvtio
