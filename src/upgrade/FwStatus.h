#pragma once
// The states of a serial firmware upgrade and their texts.

#include <QString>

namespace kvtio {

enum TeStatus { sNoStart, sWait, sCommErr, sRetry, sSucceed, sFail };

// The fixed (untranslated) text of a state: "未开始", "请耐心等待", "串口打开失败",
// "请重新上电", "升级成功", "升级失败".
QString TeStatusText(TeStatus status);

// The resource string the upgrade shows for a state while it runs normally
// ("resStart", "resPlsWait", "resCommError", "resRepower", "resSuccess");
// nullptr for sFail, which only has its fixed text.
const char* TeStatusResName(TeStatus status);

// The text shown for a state: the current text of its resource string, or the
// fixed text for sFail.
QString TeStatusDisplayText(TeStatus status);

}  // namespace kvtio
