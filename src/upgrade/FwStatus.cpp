/*
 * Maps each serial-upgrade state to the text shown for it. TeStatusDisplayText asks
 * TeStatusResName for a resource name and looks it up with GetResString. It falls back to the
 * fixed TeStatusText when the name is nullptr, which among the six states only sFail gives.
 */
#include "upgrade/FwStatus.h"

#include "i18n/ResStrings.h"

namespace kvtio {

QString TeStatusText(TeStatus status) {
    switch (status) {
        case sNoStart:
            return QStringLiteral("未开始");
        case sWait:
            return QStringLiteral("请耐心等待");
        case sCommErr:
            return QStringLiteral("串口打开失败");
        case sRetry:
            return QStringLiteral("请重新上电");
        case sSucceed:
            return QStringLiteral("升级成功");
        case sFail:
            return QStringLiteral("升级失败");
    }
    // This is reached only by a value outside the six enumerators, such as an integer cast to
    // TeStatus, and yields an empty text.
    return QString();
}

const char* TeStatusResName(TeStatus status) {
    switch (status) {
        case sNoStart:
            return "resStart";
        case sWait:
            return "resPlsWait";
        case sCommErr:
            return "resCommError";
        case sRetry:
            return "resRepower";
        case sSucceed:
            return "resSuccess";
        case sFail:
            return nullptr;
    }
    return nullptr;
}

QString TeStatusDisplayText(TeStatus status) {
    const char* name = TeStatusResName(status);
    return name ? GetResString(name) : TeStatusText(status);
}

}  // namespace kvtio
