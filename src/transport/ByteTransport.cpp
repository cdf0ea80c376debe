/*
 * Holds the log writer of a byte transport, either handed in or owned, and the sending path:
 * write() checks the bytes and the open state, passes them to the subclass's writeBytes(), then
 * logs them through logTraffic().
 */
#include "transport/ByteTransport.h"

#include "util/TextUtils.h"

namespace kvtio {

TByteTransport::TByteTransport(QObject* parent) : QObject(parent) {}

TByteTransport::~TByteTransport() = default;

void TByteTransport::setLog(TRichEditCtrl* writer) {
    FLog = writer;
    // The owned writer is freed unless it is the one being handed back, so setLog(LogCtrl()) keeps
    // it alive.
    if (FOwnLog.get() != writer) FOwnLog.reset();
}

TRichEditCtrl* TByteTransport::CreatLogCtrl(ILogPane* pane) {
    // FLog is cleared first so it never points at the writer being destroyed.
    FLog = nullptr;
    FOwnLog.reset();
    FOwnLog = std::make_unique<TRichEditCtrl>(pane, QString());
    FOwnLog->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FOwnLog->MsgFontSize = 12;
    FOwnLog->DataHexAscType = haHex;
    if (isOpen()) FOwnLog->setWhois(logSource());
    FLog = FOwnLog.get();
    return FLog;
}

bool TByteTransport::write(const QByteArray& bytes) {
    if (bytes.isEmpty() || !isOpen() || !writeBytes(bytes)) {
        if (FLog) FLog->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    // Only bytes the system accepted are logged as sent.
    logTraffic(ltTx, bytes);
    return true;
}

void TByteTransport::logTraffic(TeLineType kind, const QByteArray& bytes) const {
    if (!FLog) return;
    QString source = logSource();
    if (source.isEmpty()) source = FLog->Whois();
    const QString hex = BytesToHexStr(bytes, QStringLiteral(" "));
    // Received lines are always in hex. Sent lines follow the writer's rendering, and haUnknow
    // writes both, hex first.
    if (kind != ltTx) {
        FLog->AddLine(hex, kind, source, haHex);
        return;
    }
    const THexAscType how = FLog->DataHexAscType;
    if (how == haHex || how == haUnknow) FLog->AddLine(hex, ltTx, source, haHex);
    if (how == haAsc || how == haUnknow) FLog->AddLine(QString::fromLatin1(bytes), ltTx, source, haAsc);
}

}  // namespace kvtio
