#pragma once
// The module's network boot loader, as the upgrade tool meets it: the running
// module hears the upgrade-mode trigger on UDP port 9 (six bytes AA, then its MAC
// four times); its boot loader, which has no address yet, broadcasts a BOOTP
// request from 0.0.0.0:68 every second with its firmware tag in the first four
// bytes of the server-name field; the reply gives it its address and the TFTP
// server, from which it reads the firmware and keeps what it received.
//
// Sending from 0.0.0.0 needs a packet socket (CAP_NET_RAW): the loader writes
// the IPv4 and UDP headers itself, like a real loader without an IP stack
// configuration. Meant for network namespaces made for a test.
//
// Progress goes to stdout as lines: "netboot trigger", "netboot bootp
// yiaddr=A siaddr=B", "netboot done BYTES", "netboot failed: WHY".

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

namespace kvtio::sim {

struct NetBootOptions {
    bool enabled = false;
    QByteArray tag = QByteArray(4, '\0');  // --firmware-tag, 4 bytes
    QString firmwareOut;                   // --firmware-out
    int blockSize = 0;                     // --tftp-blksize; 0: no option
    int faultDrop = 0;                     // --fault-tftp-drop: ignore every Nth data block once
    quint16 triggerPort = 9, serverPort = 67, clientPort = 68, tftpPort = 69;  // --netboot-ports
    QString iface;                         // --netboot-if; empty: every broadcast interface
    int bootpTries = 60;
};

// One option of the boot loader at args: 1 taken (value read through value),
// 0 not a boot loader option, -1 a bad value (error says why).
int parseNetBootOption(const QString& opt, const std::function<bool(QString&)>& value, NetBootOptions& out,
                       QString* error);
QString netBootHelpText();

class NetBoot : public QObject {
    Q_OBJECT
public:
    NetBoot(const NetBootOptions& options, const QByteArray& mac, std::function<void(const QString&)> print,
            bool trace, QObject* parent = nullptr);
    ~NetBoot() override;

    // Opens the trigger port, the BOOTP client port and the packet socket.
    bool start(QString* error);
    quint16 triggerPort() const { return trigger_.localPort(); }

private:
    enum class State { Running, Bootp, Tftp };

    void onTrigger();
    void sendBootpRequest();
    void onBootpReply();
    void startTftp(const QHostAddress& yiaddr, const QHostAddress& siaddr, const QByteArray& bootFile);
    void onTftpData();
    void onTftpTimeout();
    void sendRrq();
    void sendAck(quint16 block);
    void fail(const QString& why);
    void finish();
    void trace(const QString& what) const;
    bool sendRaw(int ifindex, const QByteArray& udpPayload);

    NetBootOptions opt_;
    QByteArray mac_;
    std::function<void(const QString&)> print_;
    bool trace_;

    State state_ = State::Running;
    QUdpSocket trigger_;
    QUdpSocket bootp_;
    int rawFd_ = -1;
    QTimer bootpTimer_;
    int bootpSent_ = 0;
    quint32 xid_ = 0;
    qint64 loaderStartMs_ = 0;

    QUdpSocket tftp_;
    QTimer tftpTimer_;
    QHostAddress server_;
    quint16 serverTid_ = 0;  // the server's transfer port once known
    QByteArray bootFile_;
    int blockSize_ = 512;
    quint64 received_ = 0;   // blocks received in order
    QByteArray data_;
    QSet<quint64> dropped_;
    int tftpRetries_ = 0;
};

}  // namespace kvtio::sim
