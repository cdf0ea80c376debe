#pragma once
// One network upgrade of one module, as the upgrade window and the command line
// drive it: the trigger puts the module into upgrade mode, its boot loader's
// BOOTP request is checked (MAC, firmware tag) and answered with its address
// and ours, and its first TFTP read gets the firmware file without its first
// four bytes (the tag); that one transfer decides the upgrade, and any other
// read from the module's address is refused. Three steps, each wait at most
// 30 seconds:
//
//   0 "1. 进入升级状态"  trigger sent, waiting for the BOOTP request
//   1 "2. 验证升级信息"  reply sent, waiting for the TFTP read request
//   2 "3. 传输固件"      transferring; the end of the transfer ends the upgrade
//
// The procedure is an observer of the upgrade server, which calls it on the
// thread that owns both (the user-interface thread). Several procedures may run
// at once for different module addresses. Front ends follow the signals: each
// step's caption with its error mark, the countdown, and the end.
//
//   TFwUpProcedure up(svr, &iniFwUp);
//   connect(&up, &TFwUpProcedure::finished, ...);
//   up.setNoChkMac(false);                     // compare the MAC
//   up.Start(path, "00 11 22 33 44 55", "192.168.1.20", "192.168.1.2", -1);

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "settings/Settings.h"
#include "upgrade/FwUpInterfaces.h"

namespace kvtio {

class TFwUpProcedure : public QObject, public IObserver_FwUp {
    Q_OBJECT
public:
    enum class TEnd { Success, TagMismatch, BootpTimeout, TftpTimeout, TransferFailed };
    Q_ENUM(TEnd)
    enum class TStart { Started, ServerFailed, Refused };
    Q_ENUM(TStart)

    static constexpr int WaitSeconds = 30;
    static constexpr int StepCount = 3;

    // ini receives the last entries of a started upgrade; may be null.
    TFwUpProcedure(std::shared_ptr<ISubject_FwUp> server, TIniFwUp* ini = nullptr, QObject* parent = nullptr);
    // Leaves the server (which stops when no procedure is left).
    ~TFwUpProcedure() override;

    // The start button: clears the steps, leaves the server, starts the server
    // when it is not running, then StartUp with the inputs. mac may hold
    // blanks and lower-case digits (the MAC box shows upper case). Refused:
    // invalid inputs, a missing or too short file, or another procedure
    // already upgrading devIp; nothing visible changes then.
    TStart Start(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                 int bindingIndex);

    // IObserver_FwUp.
    void HandleBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) override;
    void HandleTftpTransferComplete(bool success, const TFwUpPeer& peer) override;
    void HandleReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override;
    void HandleTftpUdpRead(const QByteArray& bytes, const TFwUpBinding& binding) override;
    void ParamInit(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                   int bindingIndex) override;
    bool StartUp(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                 int bindingIndex) override;
    QString GetDevIp() const override { return FsDevIp; }
    bool GetbEnable() const override { return bEnable; }
    void SetbEnable(bool value) override;
    // Once the module's read is granted, any other read from its address,
    // while the transfer runs and after it, until the next start.
    QString ReadFileRefusal(const TFwUpPeer& peer) const override;

    // The check box "不校验MAC": when set, a request from any MAC is answered.
    bool NoChkMac() const { return noChkMac_; }
    void setNoChkMac(bool on) { noChkMac_ = on; }

    // A step's caption: its resource text, followed by "(text)" when text is
    // not empty. With error the step shows the error mark and the upgrade ends.
    void SetStepText(int step, const QString& text, bool error);
    QString StepCaption(int step) const;
    bool StepError(int step) const;

    // The once-a-second tick of the countdowns (a timer calls it).
    void TimerGlbTimer();
    // The file box changed: stores an existing file's path as the last one used
    // and returns it as the box's hint; otherwise the hint asks for a correct file.
    QString FileChanged(const QString& path);

    // What ParamInit put into the boxes.
    QString ParamFile() const { return paramFile_; }
    QString ParamMac() const { return paramMac_; }
    QString ParamDevIp() const { return paramDevIp_; }

    QByteArray FileFlag() const { return FsFileFlag; }
    QString FileName() const { return FsFileName; }
    QString DevMac() const { return FsDevMac; }
    QString SvrIp() const { return FsSvrIp; }
    int BindingIndex() const { return FiBindingIndex; }
    bool WaitingForBootp() const { return SwWaitBootp.running; }
    bool WaitingForTftp() const { return SwWaitTftp.running; }

    // Milliseconds of a steady clock for the stopwatches (tests replace it).
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

signals:
    void stepChanged(int step, const QString& caption, bool error);
    void countdown(int step, int secondsLeft);
    void enableChanged(bool enabled);
    void finished(bool success, kvtio::TFwUpProcedure::TEnd how);

private:
    struct Stopwatch {
        bool running = false;
        qint64 startMs = 0;
    };
    void restart(Stopwatch& sw) {
        sw.running = true;
        sw.startMs = clock_();
    }
    void end(bool success, TEnd how);
    void tick(Stopwatch& sw, int step, TEnd onTimeout);

    bool bEnable = false;
    QByteArray FsFileFlag;
    QString FsFileName;
    QString FsDevMac;
    QString FsDevIp;
    QString FsSvrIp;
    int FiBindingIndex = -1;
    // The client this run's grant went to: a grant serves one transfer, and
    // only that transfer's end ends the upgrade. Empty until the grant.
    std::optional<TFwUpPeer> FGrantedPeer;
    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    Stopwatch SwWaitBootp;
    Stopwatch SwWaitTftp;

    TIniFwUp* ini_;
    bool noChkMac_ = true;
    QString paramFile_, paramMac_, paramDevIp_;
    QString stepText_[StepCount];
    bool stepError_[StepCount] = {false, false, false};
    QTimer TimerGlb;
    std::function<qint64()> clock_;
};

// True when the system's firewall is on (ufw active, or firewalld running).
// run runs a command and returns its output (RunCommandOutput unless given).
bool IsFirewallOn(const std::function<QString(const QString&)>& run = {});
// The question shown when it is: "请关闭防火墙！\r\nPlease close firewall!".
QString FirewallOnText();

}  // namespace kvtio
