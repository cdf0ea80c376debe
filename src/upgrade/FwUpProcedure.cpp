/*
 * Carries one upgrade through its three steps as an observer of the server. Start checks the
 * inputs and registers, and registering sends the trigger. HandleBootpPkt checks the boot loader's
 * request and answers it, HandleReadFile hands the file to one client, and the end of that
 * client's transfer ends the run. A one-second timer calls tick on two stopwatches, which count
 * down the BOOTP and TFTP waits and end the run with a timeout when one runs out. Every caption
 * goes through SetStepText, and an error caption disables the procedure, which stops both
 * stopwatches.
 */
#include "upgrade/FwUpProcedure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "i18n/ResStrings.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Resource names of the step captions, indexed by step; the list must hold StepCount names.
const char* const kStepRes[TFwUpProcedure::StepCount] = {"resFwUp1EnterState", "resFwUp2VerifyInfo",
                                                         "resFwUp3TransferFile"};

// Milliseconds since the first call; the function-local static starts one timer for all
// procedures, and the stopwatches only use differences of its values.
qint64 steadyMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// The dotted form of a valid address ("010.99.1.2" and "10.99.1.2" name the
// same module; the server reports peers in this form).
QString canonicalIp(const QString& ip) {
    // Text that does not parse comes back unchanged, so it still compares as typed; the casts
    // print each byte as 0 to 255.
    const auto b = IPv4ToBytes(ip);
    if (!b) return ip;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(uint8_t((*b)[0]))
        .arg(uint8_t((*b)[1]))
        .arg(uint8_t((*b)[2]))
        .arg(uint8_t((*b)[3]));
}

}  // namespace

TFwUpProcedure::TFwUpProcedure(std::shared_ptr<ISubject_FwUp> server, TIniFwUp* ini, QObject* parent)
    : QObject(parent), FFwUpSvr(std::move(server)), ini_(ini), clock_(steadyMs) {
    // The timer runs from construction, but tick does nothing until a stopwatch is restarted.
    for (int i = 0; i < StepCount; ++i) stepText_[i] = GetResString(kStepRes[i]);
    TimerGlb.setInterval(1000);
    connect(&TimerGlb, &QTimer::timeout, this, &TFwUpProcedure::TimerGlbTimer);
    TimerGlb.start();
}

TFwUpProcedure::~TFwUpProcedure() {
    if (FFwUpSvr) FFwUpSvr->UnregisterObserver(this);
}

TFwUpProcedure::TStart TFwUpProcedure::Start(const QString& fileName, const QString& mac, const QString& devIp,
                                             const QString& svrIp, int bindingIndex) {
    for (int i = 0; i < StepCount; ++i) SetStepText(i, QString(), false);
    // Once this procedure has left, its previous address no longer counts in ObserverDevIpExists;
    // if it was the last observer the server stops, which is why the next line starts it again
    // when it is not active.
    FFwUpSvr->UnregisterObserver(this);
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer()) return TStart::ServerFailed;
    // For example "00 1a 2b" becomes "001A2B", the form BOOTP requests are compared with.
    const QString cleanMac = DeleteStr(mac.toUpper(), QStringLiteral(" "));
    if (StartUp(fileName, cleanMac, devIp, svrIp, bindingIndex)) {
        SetbEnable(true);
        restart(SwWaitBootp);
        return TStart::Started;
    }
    SetbEnable(false);
    return TStart::Refused;
}

bool TFwUpProcedure::StartUp(const QString& fileName, const QString& mac, const QString& devIp,
                             const QString& svrIp, int bindingIndex) {
    // Any invalid input refuses before anything is stored, registered or sent.
    if (!IsValidMac(mac, QString()) || !IsValidIPv4(devIp) || !IsValidIPv4(svrIp) || !QFileInfo(fileName).isFile())
        return false;
    const QString dev = canonicalIp(devIp);
    if (FFwUpSvr->ObserverDevIpExists(dev)) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The first four bytes are the tag compared with the BOOTP request; a file shorter than that
    // is refused.
    const QByteArray tag = f.read(4);
    if (tag.size() < 4) return false;
    FsFileFlag = tag;
    FsFileName = fileName;
    FsDevMac = mac;
    FsDevIp = dev;
    FsSvrIp = canonicalIp(svrIp);
    FiBindingIndex = bindingIndex;
    // A new run may grant again, and the end of a transfer from an earlier run no longer matches.
    FGrantedPeer.reset();
    // Registered before the trigger goes out, so the module's BOOTP answer finds this observer.
    FFwUpSvr->RegisterObserver(this);
    FFwUpSvr->TurnToUpMode(mac, FsDevIp, bindingIndex);
    if (ini_) {
        ini_->setFwUpDevMac(mac);
        // The addresses are stored as typed, not in canonical form.
        ini_->setFwUpDevIp(devIp);
        ini_->setFwUpLoIp(svrIp);
        ini_->setFwUpPath(fileName);
        ini_->setFwUpChkMac(noChkMac_);
    }
    return true;
}

void TFwUpProcedure::ParamInit(const QString& fileName, const QString& mac, const QString& devIp, const QString&,
                               int bindingIndex) {
    // Only fills the boxes and the binding index; the server address is ignored, and the MAC check
    // flag is read back from the settings.
    paramFile_ = fileName;
    paramMac_ = mac.toUpper();
    paramDevIp_ = devIp;
    FiBindingIndex = bindingIndex;
    if (ini_) noChkMac_ = ini_->FwUpChkMac();
}

void TFwUpProcedure::SetbEnable(bool value) {
    bEnable = value;
    // The server passes nothing to a disabled procedure, and both countdowns stop with it.
    if (!value) {
        SwWaitBootp.running = false;
        SwWaitTftp.running = false;
    }
    emit enableChanged(value);
}

void TFwUpProcedure::SetStepText(int step, const QString& text, bool error) {
    if (step < 0 || step >= StepCount) return;
    QString caption = GetResString(kStepRes[step]);
    // For example, text "29s,..." gives the caption "<resource>(29s,...)".
    if (!text.isEmpty()) caption += FormatText(QStringLiteral("(%s)"), {text});
    stepText_[step] = caption;
    stepError_[step] = error;
    emit stepChanged(step, caption, error);
    if (error) SetbEnable(false);
}

QString TFwUpProcedure::StepCaption(int step) const {
    return step >= 0 && step < StepCount ? stepText_[step] : QString();
}

bool TFwUpProcedure::StepError(int step) const { return step >= 0 && step < StepCount && stepError_[step]; }

void TFwUpProcedure::end(bool success, TEnd how) { emit finished(success, how); }

void TFwUpProcedure::HandleBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) {
    // Only a boot loader without an address yet asks like this.
    if (binding.PeerIp != QLatin1String("0.0.0.0") || binding.PeerPort != FFwUpSvr->Ports().BootpClient) return;
    // A foreign MAC is no error: the wait for our module goes on.
    if (!noChkMac_ && BootpClientMac(packet) != FsDevMac) {
        // Another module may be booting: keep waiting for ours.
        SetStepText(1, GetResString("resMacNotMatch"), false);
        return;
    }
    if (BootpFirmwareTag(packet) != FsFileFlag) {
        // The error caption disables the procedure, which also stops the BOOTP wait.
        SetStepText(1, GetResString("resFwTagNotMatch"), true);
        end(false, TEnd::TagMismatch);
        return;
    }
    SwWaitBootp.running = false;
    SetStepText(0, GetResString("resSuccess"), false);
    // The reply gives the module FsDevIp and names FsSvrIp as its server.
    const auto reply = BuildBootpReply(packet, FsDevIp, FsSvrIp);
    if (!reply) return;
    // RespondBootp sends at most BootpPacketSize bytes of the reply.
    FFwUpSvr->RespondBootp(reply->toBytes(), BootpPacketSize, binding.Index);
    restart(SwWaitTftp);
}

void TFwUpProcedure::HandleReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) {
    // FsDevIp is canonical, so this matches the dotted form the server reports.
    if (peer.Ip != FsDevIp) return;
    // The grant serves one transfer: the first client that asks. Another port
    // of the same address (a second program on the module's address, or anyone
    // who took it) gets nothing, however the name it asks for reads.
    if (FGrantedPeer) return;
    auto file = std::make_unique<QFile>(FsFileName);
    if (!file->open(QIODevice::ReadOnly)) return;
    // After the four tag bytes nothing would be left to send.
    if (file->size() <= 4) return;  // nothing but the tag: not served
    SwWaitBootp.running = false;
    SwWaitTftp.running = false;
    SetStepText(1, GetResString("resSuccess"), false);
    SetStepText(2, GetResString("resPlsWait"), false);
    // The transfer starts after the tag; the caller owns the file from here on.
    file->seek(4);
    stream = std::move(file);
    grant = true;
    // Address and port, so a second client on the same address is told apart.
    FGrantedPeer = peer;
}

QString TFwUpProcedure::ReadFileRefusal(const TFwUpPeer& peer) const {
    // Once granted, every peer from the module's address gets the refusal, including the granted
    // one if it asks again.
    if (!FGrantedPeer || peer.Ip != FsDevIp) return QString();
    return QStringLiteral("the firmware is granted to one transfer only, the one of %1:%2")
        .arg(FGrantedPeer->Ip)
        .arg(FGrantedPeer->Port);
}

void TFwUpProcedure::HandleTftpTransferComplete(bool success, const TFwUpPeer& peer) {
    // Only the transfer of this run's grant ends the upgrade; another client's,
    // or one left over from an earlier start, says nothing about the module.
    if (!FGrantedPeer || peer.Ip != FGrantedPeer->Ip || peer.Port != FGrantedPeer->Port) return;
    SetbEnable(false);
    // Enabled was set to false first, so a failure caption only adds the error mark; end then
    // emits finished.
    SetStepText(2, GetResString(success ? "resSuccess" : "resFailure"), !success);
    end(success, success ? TEnd::Success : TEnd::TransferFailed);
}

// Raw TFTP datagrams play no part in the procedure.
void TFwUpProcedure::HandleTftpUdpRead(const QByteArray&, const TFwUpBinding&) {}

void TFwUpProcedure::tick(Stopwatch& sw, int step, TEnd onTimeout) {
    if (!sw.running) return;
    // Whole seconds since the wait began; a late tick never makes a wait
    // longer than its limit.
    const qint64 s = (clock_() - sw.startMs) / 1000;
    const qint64 left = WaitSeconds - s;
    if (left < 0) {
        sw.running = false;
        // The error caption also disables the procedure before finished is emitted.
        SetStepText(step,
                    FormatText(QStringLiteral("%s%ds,%s"),
                               {GetResString("resOutTime"), WaitSeconds, GetResString("resFailure")}),
                    true);
        end(false, onTimeout);
        return;
    }
    SetStepText(step, FormatText(QStringLiteral("%ds,%s"), {int(left), GetResString("resPlsWaitMoment")}), false);
    emit countdown(step, int(left));
}

void TFwUpProcedure::TimerGlbTimer() {
    // Both are ticked each second; HandleBootpPkt stops the BOOTP wait before the TFTP wait
    // starts.
    tick(SwWaitBootp, 0, TEnd::BootpTimeout);
    tick(SwWaitTftp, 1, TEnd::TftpTimeout);
}

QString TFwUpProcedure::FileChanged(const QString& path) {
    if (QFileInfo(path).isFile()) {
        // The path is stored only when settings were given; the box still gets it as hint.
        if (ini_) ini_->setFwUpPath(path);
        return path;
    }
    return GetResString("resSpecifyCorrectFile");
}

bool IsFirewallOn(const std::function<QString(const QString&)>& run) {
    // An empty run falls back to RunCommandOutput.
    const auto exec = run ? run : [](const QString& cmd) { return RunCommandOutput(cmd); };
    // Both tools answer in English under the C locale.
    const QString ufw = exec(QStringLiteral("env LC_ALL=C ufw status"));
    // ufw reports "Status: active" on a line of its own; the trimmed line is compared without
    // regard to case.
    for (const QString& line : ufw.split(QLatin1Char('\n')))
        if (line.trimmed().compare(QLatin1String("Status: active"), Qt::CaseInsensitive) == 0) return true;
    // Asked only when ufw reports nothing active; output without a "running" line counts as off.
    const QString firewalld = exec(QStringLiteral("env LC_ALL=C firewall-cmd --state"));
    for (const QString& line : firewalld.split(QLatin1Char('\n')))
        if (line.trimmed() == QLatin1String("running")) return true;
    return false;
}

QString FirewallOnText() { return QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"); }

}  // namespace kvtio
