#pragma once
// The link owner of a session: the serial link and the TCP connection, which
// of them is in use, whom the session talks to (device id, the module's
// address and TCP port, the network device list), connecting and losing the
// link, and the one answer to "may a request go out now?" with its reason.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "log/LogPane.h"
#include "log/RichEditCtrl.h"
#include "modbus/Carrier.h"
#include "modbus/RtuLink.h"
#include "transport/SerialTransport.h"
#include "transport/TcpTransport.h"
#include "util/SessionContext.h"

namespace kvtio {

// Why a request cannot go out now.
enum class TLinkReason {
    None,          // the link is up and a device id is chosen
    SerialClosed,  // serial mode, the port is not open
    NotConnected,  // network mode, no connection
    NoDeviceId     // no device id chosen
};
// The one warning of each reason: "串口未打开", "设备未连接，请先搜索设备",
// "请先选择设备ID" (empty for None).
QString LinkReasonText(TLinkReason reason);

// The link's answer to "may a request go out now?".
struct TWritable {
    TLinkReason Reason = TLinkReason::None;
    // Network mode without a connection, with an address or a device id to
    // connect to: a connection attempt may make it writable.
    bool CanConnect = false;

    bool ok() const { return Reason == TLinkReason::None; }
    // Whether a write may be queued now or once the connection attempt is
    // over (the write precondition): writable, or only a connection missing
    // that can be made.
    bool mayQueue() const { return ok() || (Reason == TLinkReason::NotConnected && CanConnect); }
    QString text() const { return LinkReasonText(Reason); }
};

// One module of the network device list (as the search finds it).
struct TNetDeviceEntry {
    QString DevIP;
    int DevID = 0;
};

class TSessionLink : public QObject {
    Q_OBJECT
public:
    // ctx: the session's context (not owned); pane: where the serial link's
    // log writer appends; mainLog: the session's main log writer (the TCP
    // connection's, and the warnings' in network mode).
    TSessionLink(TSessionContext* ctx, ILogPane* pane, TRichEditCtrl* mainLog, QObject* parent = nullptr);
    ~TSessionLink() override;

    // ---- the links ------------------------------------------------------------
    // The ports under the own serial and TCP links (the carriers in use
    // unless others are set).
    TSerialTransport* serialLink() const { return serialPort_; }
    TTcpTransport* tcpLink() const { return tcpPort_; }
    // "打开串口": opens the own serial link.
    bool openSerial(const QString& port, quint32 baud, TParity parity = TParity::None,
                    TByteSize byteSize = TByteSize::_8, TStopBits stopBits = TStopBits::_1);
    // "关闭串口": closes it.
    void closeSerial();
    // Connects the network carrier to host:port (the module's address becomes
    // DevIp, the port the TCP port); connectFinished() tells the outcome (at
    // once when the link is up already). False without a network carrier.
    bool connectTcp(const QString& host, quint16 port);
    // Other carriers (tests): not owned.
    void setSerialCarrier(IRequestCarrier* carrier);
    void setNetworkCarrier(INetworkCarrier* carrier);
    IRequestCarrier* serialCarrier() const { return serial_; }
    INetworkCarrier* networkCarrier() const { return net_; }
    bool serialOpen() const;
    bool tcpActive() const;

    // ---- the mode and who holds the line ------------------------------------
    // Serial (the start) or network: the other link is closed.
    void setSerialMode(bool serial);
    bool isSerialMode() const { return ctx_->UseUart; }
    // Who uses the serial line: the request queue, the id scan or the loader.
    void setLineUser(TLinkMode mode) { ctx_->LinkMode = mode; }
    TLinkMode lineUser() const { return ctx_->LinkMode; }

    // ---- whom the session talks to -------------------------------------------
    // The current device id; the device-id edit's text rule (empty: 0, out of
    // 1..253: taken with a warning).
    void setCurDevId(int id);
    void setDeviceIdText(const QString& text);
    int curDevId() const { return ctx_->DevId; }
    // TCP port of the module (the toolbar field); a text that is not a number
    // from 0 to 65535 is refused.
    void setTcpPort(quint16 port);
    bool setTcpPortText(const QString& text);
    quint16 tcpPort() const { return ctx_->NetPort; }
    // The network device box and the device list behind it.
    void setNetworkAddress(const QString& ip) { netAddress_ = ip; }
    QString networkAddress() const { return netAddress_; }
    void setNetworkDevices(const QList<TNetDeviceEntry>& devices) { netDevices_ = devices; }
    void addNetworkDevice(const QString& ip, int devId) { netDevices_.append({ip, devId}); }
    const QList<TNetDeviceEntry>& networkDevices() const { return netDevices_; }
    // The module's address in network mode (DevIp).
    QString moduleAddress() const { return ctx_->DevIp; }
    // The address in the network device box becomes the module's (DevIp),
    // its device id the one the device list gives it (0 when unlisted), and
    // its web page is offered.
    void adoptBoxAddress();

    // ---- readiness -------------------------------------------------------------
    // Whether the link of the current mode is up; when it is not, why
    // (SerialClosed or NotConnected).
    TLinkReason down() const;
    // May a request go out now: the link is up and a device id is chosen.
    // The reasons come in this order: the serial port closed; no connection
    // and nothing to connect to; no device id; no connection yet.
    TWritable writable() const;

    // ---- connecting --------------------------------------------------------------
    // Starts connecting to host on the TCP port; then runs once the connection
    // is up, refused or the connect wait is over.
    void connectThen(const QString& host, std::function<void()> then);
    // Connection attempts still waited for.
    int connectsPending() const { return connectsPending_; }
    // How long the read, write, refresh and raw-send paths wait for a TCP
    // connection to come up (300 ms).
    void setConnectWaitMs(int ms) { connectWaitMs_ = ms; }

    // ---- logs -------------------------------------------------------------------
    // The writer warnings go to: the serial link's in serial mode, the main
    // one in network mode.
    TRichEditCtrl* warnLog() const;
    void warn(const QString& text) const;

signals:
    void tcpPortChanged(quint16 port);
    void curDevIdChanged(int id);
    void modeChanged(bool serial);
    void webPageAvailable(const QString& devIp);
    // A connection attempt is over (up, refused, or the wait ran out).
    void connectFinished(bool connected);
    // The link went away underneath (a port that failed, a connection that
    // was lost; not one this program closed): nothing queued will be
    // answered. reason: the system's words.
    void lost(const QString& reason);
    // Other carriers are in use (the master follows them).
    void carriersChanged();

private:
    TSessionContext* ctx_;
    TRichEditCtrl* mainLog_;
    bool closing_ = false;  // a close of this program's own is under way
    IRequestCarrier* serial_ = nullptr;
    INetworkCarrier* net_ = nullptr;
    // The own links; each owns its port.
    std::unique_ptr<TRtuLink> serialRtu_;
    std::unique_ptr<TRtuLink> tcpRtu_;
    TSerialTransport* serialPort_ = nullptr;
    TTcpTransport* tcpPort_ = nullptr;
    QString netAddress_;
    QList<TNetDeviceEntry> netDevices_;
    int connectWaitMs_ = 300;
    int connectsPending_ = 0;
};

}  // namespace kvtio
