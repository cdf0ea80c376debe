#pragma once
// Helpers of the network search tests: a log pane to read back, a process that
// holds a UDP port, and small waits.

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <memory>

#include "WaitUntil.h"
#include "log/MemoryLogPane.h"

namespace kvtio::test {

// The entries of a log pane: each is a head line and a message line.
struct LogEntry {
    QString head, msg;
    LogLineStyle style;
};

inline QList<LogEntry> logEntries(const MemoryLogPane& pane) {
    QList<LogEntry> out;
    const auto lines = pane.entries();
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) out.push_back({lines[i].text, lines[i + 1].text, lines[i + 1].style});
    return out;
}

inline QList<LogEntry> entriesOfKind(const MemoryLogPane& pane, const QString& headStart) {
    QList<LogEntry> out;
    for (const LogEntry& e : logEntries(pane))
        if (e.head.startsWith(headStart)) out << e;
    return out;
}

// A UDP port the system will not give to anyone else for a moment.
inline quint16 freeUdpPort(const QHostAddress& addr = QHostAddress::LocalHost) {
    QUdpSocket s;
    if (!s.bind(addr, 0)) return 0;
    return s.localPort();
}

// Another program (Python) holding a UDP port; it prints the port, then one
// line "IP:PORT HEX" per datagram it receives.
class PortHolder {
public:
    // bindIp "0.0.0.0" or "127.0.0.1"; port 0 lets the system choose.
    bool start(const QString& bindIp, quint16 port, const QStringList& launcher = {}) {
        static const char* script = R"PY(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print(s.getsockname()[1], flush=True)
while True:
    data, addr = s.recvfrom(65535)
    print("%s:%d %s" % (addr[0], addr[1], data.hex()), flush=True)
)PY";
        proc_ = std::make_unique<QProcess>();
        const QStringList cmd = launcher + QStringList{"/usr/bin/python3", "-c", QString::fromUtf8(script), bindIp,
                                                       QString::number(port)};
        proc_->start(cmd.first(), cmd.mid(1));
        if (!proc_->waitForStarted(5000)) return false;
        const QString first = line(10000);
        port_ = quint16(first.toUInt());
        return port_ != 0;
    }
    ~PortHolder() {
        if (proc_) {
            proc_->kill();
            proc_->waitForFinished(3000);
        }
    }
    quint16 port() const { return port_; }
    qint64 pid() const { return proc_ ? proc_->processId() : 0; }
    // The executable's path as the system names it.
    QString exePath() const { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid())).symLinkTarget(); }
    // The next line it printed, or empty after timeoutMs.
    QString line(int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!proc_->canReadLine()) {
            if (deadline.hasExpired() || !proc_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                if (!proc_->canReadLine()) return QString();
        }
        return QString::fromUtf8(proc_->readLine()).trimmed();
    }

private:
    std::unique_ptr<QProcess> proc_;
    quint16 port_ = 0;
};

// The next datagram on s within timeoutMs (an invalid one when none came).
inline QNetworkDatagram nextDatagram(QUdpSocket& s, int timeoutMs = 3000) {
    if (!WaitUntil([&] { return s.hasPendingDatagrams(); }, timeoutMs)) return {};
    return s.receiveDatagram();
}

}  // namespace kvtio::test
