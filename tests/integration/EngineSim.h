#pragma once
// The device engine against a running kvtio-sim, over its pseudo terminal or
// its TCP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

#include "SimProcess.h"
#include "device/DeviceSession.h"
#include "log/MemoryLogPane.h"
#include "util/Globals.h"

namespace kvtio::test {

enum class Link { Pty, Tcp };
inline const char* LinkName(Link l) {
    return l == Link::Pty ? "pty" : "tcp";
}

class EngineSim {
public:
    EngineSim() {
        session = std::make_unique<TDeviceSession>(&pane);
        session->context().DelaySendMs = 0;
        QObject::connect(session->state(), &TSessionState::rowValueChanged,
                         [this](const QString& row, int, const QString&) { rowsSeen.insert(row); });
    }
    ~EngineSim() {
        session.reset();
    }

    // Starts the simulator (extra arguments after the model) and connects the
    // session to it. On failure, error says why.
    bool start(int model, const QString& sensors, Link link, const QStringList& extra = {}) {
        QStringList args{QStringLiteral("--model"), QString::number(simModel ? simModel : model), QStringLiteral("--frozen"),
                         QStringLiteral("--turnaround-ms"), QStringLiteral("1")};
        if (!sensors.isEmpty()) args << QStringLiteral("--sensors") << sensors;
        args << (link == Link::Pty ? QStringList{QStringLiteral("--pty")}
                                   : QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
        args << extra;
        if (!sim.start(args)) {
            error = sim.error();
            return false;
        }
        session->setupModel(
            model, TSensorFlags::FromLetters(sensors.isEmpty() ? QStringLiteral("V,V,V,V") : sensors));
        session->link()->setCurDevId(1);
        if (link == Link::Pty) {
            if (!session->link()->openSerial(sim.ptyPath(), 9600)) {
                error = QStringLiteral("cannot open ") + sim.ptyPath();
                return false;
            }
        } else {
            session->useNetwork();
            session->link()->addNetworkDevice(QStringLiteral("127.0.0.1"), 1);
            session->link()->setNetworkAddress(QStringLiteral("127.0.0.1"));
            session->link()->setTcpPort(sim.tcpPort());
        }
        return true;
    }

    // Reads everything and waits until the queue has run empty.
    bool readAll(int timeoutMs = 30000) {
        QSignalSpy drained(session.get(), &TDeviceSession::queueDrained);
        if (!session->reader()->readAll()) return false;
        return drained.count() > 0 || drained.wait(timeoutMs);
    }

    QStringList warnings() const {
        QStringList w;
        const auto lines = pane.entries();
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i - 1].text.contains(QLatin1String("[Warn]"))) w << lines[i].text;
        return w;
    }
    int warningsStartingWith(const QString& head) const {
        return int(warnings()
                       .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(head)))
                       .size());
    }

    // The simulator's register profile when it is not the session's model's
    // (a model the simulator serves with the registers of the one it copies).
    int simModel = 0;
    MemoryLogPane pane;
    SimProcess sim;
    std::unique_ptr<TDeviceSession> session;
    QSet<QString> rowsSeen;
    QString error;
};

// Runs the event loop until the scan list holds id, or a few seconds pass.
inline bool WaitForScanReply(EngineSim& e, int id, int timeoutMs = 5000) {
    QSignalSpy added(e.session->state(), &TSessionState::scanDeviceAdded);
    for (const auto& r : e.session->state()->scanList())
        if (r.DevId == id) return true;
    while (added.wait(timeoutMs))
        for (const auto& r : e.session->state()->scanList())
            if (r.DevId == id) return true;
    return false;
}

// Runs the event loop until the log holds a line containing text.
inline bool WaitForLine(EngineSim& e, const QString& text, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (e.pane.lines().filter(text).isEmpty()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace kvtio::test
