#pragma once
// Program-wide constants and the one program-wide switch: whether traffic
// reaches the logs. A session's own values live in its TSessionContext.

#include <QString>
#include <QStringList>
#include <atomic>

#include "util/SessionContext.h"

namespace kvtio {

inline const QString BroadcastAddr = QStringLiteral("255.255.255.255");
inline constexpr int DefUartSendIntervalMs = 1200;
inline constexpr int DefUdpSendIntervalMs = 1000;

// Traffic entries reach the log only while this is on (the log pane's switch,
// shared by every session); log writers on other threads read it too.
inline std::atomic<bool> ShowStream{true};

}  // namespace kvtio
