#pragma once
// The module's serial line: a pseudo terminal the simulator creates, or an
// existing serial device. Replies can be paced at the line speed.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>

#include "Session.h"

namespace kvtio::sim {

class SerialTransport : public QObject, public LinkIo {
    Q_OBJECT
public:
    // baud > 0 paces requests and replies at that speed (10 bits per byte: a
    // reply starts only once the request would have arrived) and sets the
    // frame gap to 3.5 characters; 0 sends at once and assumes 9600 for the gap.
    SerialTransport(SimCore& core, int baud, QObject* parent = nullptr);
    ~SerialTransport() override;

    // A new pseudo terminal; path() is the device the far end opens.
    bool openPty(QString* error);
    bool openDevice(const QString& path, QString* error);
    QString path() const { return m_path; }
    // Hands the received bytes to receiver instead of the Modbus slave (the
    // serial firmware loader plays the line then).
    void setReceiver(std::function<void(const QByteArray&)> receiver) { m_receiver = std::move(receiver); }

    // Sits on a line setting (baud 0: answers at any): requests that arrive
    // while the far end's port is set otherwise are dropped unanswered.
    void setLine(int baud, char parity);
    // The far end's setting as this line sees it: the speed, and the parity
    // where it can be read ('?' when it cannot).
    struct FarSetting {
        int baud = 0;
        char parity = '?';
    };
    FarSetting farSetting() const;

    void writeBytes(const QByteArray& bytes) override;
    bool dropConnection() override { return false; }
    int txTimeMs(int n) const override;
    int gapMs() const override;
    QString linkName() const override { return m_isPty ? QStringLiteral("pty") : QStringLiteral("ser"); }

private:
    void watch();
    void onReadable();
    void onWritable();
    void flush();
    void lineLost();
    void closeFd();
    bool reopenDevice();
    void dropUnread();

    SimCore& m_core;
    int m_baud;
    int m_lineBaud = 0;
    char m_lineParity = 'N';
    bool m_isPty = false;
    int m_fd = -1;
    int m_slaveFd = -1;  // held open so that the far end closing the pty is harmless
    QString m_path;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_out;
    QTimer m_retry;
    QTimer m_staleCheck;  // replies nobody read from the pty are dropped after a while
    Session* m_session;
    std::function<void(const QByteArray&)> m_receiver;
};

}  // namespace kvtio::sim
