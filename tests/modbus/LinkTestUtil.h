#pragma once
// Small helpers shared by the serial link tests: reading the log pane as
// (head, message) entries and waiting on the event loop with a deadline.

#include <QtTest/QTest>
#include <QList>
#include <QString>
#include <functional>

#include "log/MemoryLogPane.h"

namespace kvtio::test {

struct LogEntry {
    QString head;  // ">[Tx ->][/dev/pts/3][12:00:00:000]"
    QString msg;
    LogLineStyle style;
};

// Every writer of the serial link puts a head line before each message line.
inline QList<LogEntry> LogEntries(const MemoryLogPane& pane) {
    QList<LogEntry> out;
    const auto lines = pane.entries();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].text.startsWith(QLatin1Char('>')) && i + 1 < lines.size()) {
            out.append({lines[i].text, lines[i + 1].text, lines[i + 1].style});
            ++i;
        } else {
            out.append({QString(), lines[i].text, lines[i].style});
        }
    }
    return out;
}

inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000) {
    return QTest::qWaitFor(cond, timeoutMs);
}

}  // namespace kvtio::test
