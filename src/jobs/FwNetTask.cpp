/*
 * Runs one module's network firmware upgrade as a job task. start() checks the inputs through
 * refusal(), builds the upgrade server and then the procedure that uses it, and starts the
 * procedure. The procedure's step, countdown and finished signals come back as the task's own
 * signals and progress, and they end in finish(). finish() sets the job result once, so the first
 * end reached wins and later ones are dropped. It emits finished only from the event loop, after
 * start() or cancel() has returned.
 */
#include "jobs/FwNetTask.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include "i18n/ResStrings.h"
#include "jobs/JobTargets.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// A message in the language of the run.
QString text2(const char* en, const char* zh) {
    // The language is checked on each call, so a message follows the language that is current when
    // it is built.
    return CurrentLanguageIsChinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

}  // namespace

QString LocalAddressFor(const QString& ip) {
    const QHostAddress target(ip);
    if (target.isNull()) return QString();
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& e : nif.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() > 0 &&
                target.isInSubnet(e.ip(), e.prefixLength()))
                return e.ip().toString();
    return QString();
}

QString FwNetFileRefusal(const QString& file) {
    // The size test is strict: a 4-byte file is refused and a 5-byte file passes. A directory
    // fails isFile and is refused too.
    if (const QFileInfo fi(file); fi.isFile() && fi.size() > 4) return QString();
    return text2("%1 is no firmware file (missing, or 4 bytes or less)", "%1 不是固件文件（不存在或不超过 4 字节）").arg(file);
}

QString FwNetLocalRefusal(const QString& localIp) {
    // Accepted only when localIp appears exactly as written in GetLocalIpList.
    if (GetLocalIpList().contains(localIp)) return QString();
    return text2("%1 is not an address of this computer", "%1 不是本机地址").arg(localIp);
}

QString FwNetServerFailedText() { return text2("the upgrade server could not start", "升级服务器无法启动"); }

QString FwNetRefusedText() {
    return text2("refused: check the MAC, the addresses and the file (more than 4 bytes)",
                 "参数无效：请检查 MAC、地址和文件（须大于 4 字节）");
}

// pane_ reads options_.EchoLog in its initializer, which relies on options_ being declared before
// pane_. result_.Mac is set here so that even a refused or skipped result carries the MAC.
TFwNetTask::TFwNetTask(TFwNetOptions options, QObject* parent) : TJobTask(parent), options_(std::move(options)), pane_(options_.EchoLog) {
    result_.Mac = MacText(options_.Mac);
}

// The procedure leaves the server before the server goes.
TFwNetTask::~TFwNetTask() {
    procedure_.reset();
    server_.reset();
}

// The checks run in a fixed order: MAC, local address, file. The first failure is returned. A MAC
// of only colons or blanks counts as absent. The local address is filled in as a side effect, so
// options() shows the address that was found.
QString TFwNetTask::refusal() {
    if (QString(options_.Mac).remove(QLatin1Char(':')).trimmed().isEmpty()) return QStringLiteral("no MAC on its line");
    if (options_.LocalIp.isEmpty()) options_.LocalIp = LocalAddressFor(options_.DevIp);
    if (options_.LocalIp.isEmpty())
        return QStringLiteral("no address of this computer on the network of %1").arg(options_.DevIp);
    if (QString why = FwNetLocalRefusal(options_.LocalIp); !why.isEmpty()) return why;
    return FwNetFileRefusal(options_.File);
}

// Only the first call counts, because end_ leaves Running here. ServerFailed has no outcome of its
// own and is reported as Failed. Only Ok marks the firmware as changed and pushes the bar to 100
// with the last step's caption.
void TFwNetTask::finish(TEnd end, const QString& reason) {
    if (end_ != TEnd::Running) return;
    end_ = end;
    result_.Outcome = end == TEnd::Ok        ? TJobOutcome::Ok
                      : end == TEnd::Refused ? TJobOutcome::Refused
                      : end == TEnd::Skipped ? TJobOutcome::Skipped
                                             : TJobOutcome::Failed;
    result_.Reason = reason;
    if (end == TEnd::Ok) {
        result_.Changed = QStringList{QStringLiteral("firmware")};
        emit progress(100, procedure_ ? procedure_->StepCaption(TFwUpProcedure::StepCount - 1) : QString());
    }
    // Never from within start(): the caller connects after it returns.
    QTimer::singleShot(0, this, [this] { emit finished(result_); });
}

// start() runs at most once. A cancel() that came before it ends the task as skipped without
// touching the network.
void TFwNetTask::start() {
    if (started_) return;
    started_ = true;
    if (cancelled_) {
        finish(TEnd::Skipped, QStringLiteral("interrupted"));
        return;
    }
    if (const QString why = refusal(); !why.isEmpty()) {
        finish(TEnd::Refused, why);
        return;
    }
    // The server logs into pane_, so the lines it writes while failing to start can be collected
    // below.
    server_ = std::make_shared<TFwUpSvr>(options_.Ports);
    server_->CreatLogCtrl(&pane_);
    procedure_ = std::make_unique<TFwUpProcedure>(server_);
    procedure_->setNoChkMac(options_.NoCheckMac);
    // Each step's share of the bar: the two waits and the transfer.
    connect(procedure_.get(), &TFwUpProcedure::stepChanged, this, [this](int step, const QString& caption, bool error) {
        if (end_ != TEnd::Running) return;
        // The caption of the latest failing step becomes the failure reason.
        if (error) failedStep_ = caption;
        emit stepChanged(step, caption, error);
        // Start clears the three captions first: no step is under way yet.
        if (!starting_) emit progress(step * 100 / TFwUpProcedure::StepCount, caption);
    });
    connect(procedure_.get(), &TFwUpProcedure::countdown, this, [this](int step, int left) {
        if (end_ == TEnd::Running) emit countdown(step, procedure_->StepCaption(step), left);
    });
    // When no step error was signalled, the last step that the procedure flags as failed is used
    // instead. The steps are scanned from the end, and the reason is left empty if none is
    // flagged.
    connect(procedure_.get(), &TFwUpProcedure::finished, this, [this](bool success, TFwUpProcedure::TEnd) {
        if (success) {
            finish(TEnd::Ok, QString());
            return;
        }
        QString reason = failedStep_;
        for (int i = TFwUpProcedure::StepCount - 1; reason.isEmpty() && i >= 0; --i)
            if (procedure_->StepError(i)) reason = procedure_->StepCaption(i);
        finish(TEnd::Failed, reason);
    });
    // Counting entries first limits the server-failure text to what this start logged.
    const qsizetype before = pane_.entries().size();
    const int index = GetLocalIpList().indexOf(options_.LocalIp);
    starting_ = true;
    // Lists write the MAC with colons ("02:00:0A:63:3D:05"); the procedure
    // takes its twelve digits, blanks allowed.
    const QString mac = QString(options_.Mac).remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    // starting_ is true only for this call, so captions reset inside Start() do not move the bar.
    const TFwUpProcedure::TStart how = procedure_->Start(options_.File, mac, options_.DevIp, options_.LocalIp, index);
    starting_ = false;
    switch (how) {
        case TFwUpProcedure::TStart::Started:
            emit progress(0, procedure_->StepCaption(0));
            break;
        case TFwUpProcedure::TStart::Refused: finish(TEnd::Refused, FwNetRefusedText()); break;
        case TFwUpProcedure::TStart::ServerFailed: {
            // What the server logged while it tried: the ports it could not
            // bind and why, or the process that holds one.
            QStringList why;
            const QVector<MemoryLogPane::Line> lines = pane_.entries();
            // Each nonblank line logged since "before" is collapsed to single spaces; the lines
            // are then joined with "; ".
            for (qsizetype i = before; i < lines.size(); ++i)
                if (const QString l = lines[i].text.simplified(); !l.isEmpty()) why << l;
            serverFailure_ = why.join(QStringLiteral("; "));
            finish(TEnd::ServerFailed,
                   serverFailure_.isEmpty() ? FwNetServerFailedText() : FwNetServerFailedText() + QStringLiteral(": ") + serverFailure_);
            break;
        }
    }
}

void TFwNetTask::cancel() {
    // Before the module was told to upgrade nothing has happened yet; after,
    // the module's boot loader goes on by itself and the upgrade is let end.
    cancelled_ = true;
    if (!started_) return;
    // Once the procedure exists, cancel only records the request and the upgrade runs to its own
    // end.
    if (end_ == TEnd::Running && !procedure_) finish(TEnd::Skipped, QStringLiteral("interrupted"));
}

}  // namespace kvtio
