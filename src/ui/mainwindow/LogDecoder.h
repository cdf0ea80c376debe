#pragma once
// Each Modbus frame of the log in words, on a line under its bytes: the
// request ("read holding 180 ×1 (…)"), the reply ("→ 2565", "exception 02
// illegal data address"), bytes that made no reply, and the request a
// time-out gave up. The line is written right after the frame's own entry,
// so that it belongs to that entry (the log's filters and "Save log…" keep
// them together). Rows are named by the window's captions, in the window's
// language.

#include <QObject>
#include <optional>

#include "device/FrameText.h"
#include "log/LogPane.h"
#include "modbus/Carrier.h"

namespace kvtio {

class LogPaneWidget;
class TDeviceSession;

class TLogDecoder : public QObject {
    Q_OBJECT
public:
    TLogDecoder(TDeviceSession* session, LogPaneWidget* pane, QObject* parent = nullptr);

    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }
    // How the window names a grid row (its caption now); see TFrameText.
    void setRowNamer(TFrameText::TRowNamer namer);

    // The decoded lines' colour as written (the pane keeps it legible on its
    // background) and their lead, which no head line starts with.
    static constexpr uint32_t Colour = 0x8A4FBF;
    static QString lead() { return QStringLiteral("  = "); }

private:
    void traffic(const TTrafficEvent& e);
    void timedOut(const QByteArray& frame);
    // The words of the window's language, for the session's register map.
    TFrameText& words();
    void write(const QString& text);

    TDeviceSession* session_;
    LogPaneWidget* pane_;
    bool enabled_ = false;
    TFrameText::TRowNamer namer_;
    const void* map_ = nullptr;
    std::optional<TFrameText> en_, zh_;
};

}  // namespace kvtio
