/*
 * The firmware-upgrade window: it collects the device MAC, the device IP, the local IP and the
 * firmware file, and hands them to its own TFwUpProcedure, which drives the shared upgrade server.
 * The window mirrors the procedure's steps on a path bar and shows refusals in a small log pane.
 * OpenFromMain is the entry point: it closes an open serial link and refuses while the firewall is
 * on. It creates the server and a TFwUpLogTee once per host, then opens a non-modal window that
 * deletes itself on close and registers its pane with the tee. The tee sends each log call to the
 * host's main pane and to every window's pane, so the server's output shows in all of them.
 */
#include "ui/upgrade/FrmDevFwUp.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppSettings.h"
#include "i18n/ResStrings.h"
#include "log/LogPane.h"
#include "log/RichEditCtrl.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/upgrade/RefillComboBox.h"
#include "ui/upgrade/StepPathBar.h"
#include "upgrade/FwUpSvr.h"
#include "util/Globals.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Used by the file dialog and shown as the browse button's tooltip.
const QString kFileFilter = QStringLiteral("Bin File (*.bin);;All File (*.*)");
// One resource key per procedure step, in step order; these are the base captions the path bar
// gets at start and after a language change.
const char* const kStepRes[TFwUpProcedure::StepCount] = {"resFwUp1EnterState", "resFwUp2VerifyInfo",
                                                         "resFwUp3TransferFile"};

// A text of the window that is not a resource string, in the language in force.
QString tr2(const char* en, const char* zh) {
    // Chooses the literal by the language in force at call time, so a result must be fetched again
    // after a language change rather than kept.
    return QString::fromUtf8(CurrentLanguageIsChinese() ? zh : en);
}

}  // namespace

// ---- the server's log in several panes -----------------------------------------

void TFwUpLogTee::add(ILogPane* pane) {
    // The lock serialises changes to the list with each(), so a pane that leaves is never called
    // in the middle of a fan-out.
    std::lock_guard<std::mutex> g(lock_);
    // Null and already present panes are ignored, so a pane added twice still gets each line once.
    if (pane && !extra_.contains(pane)) extra_.append(pane);
}

void TFwUpLogTee::remove(ILogPane* pane) {
    std::lock_guard<std::mutex> g(lock_);
    // Removing a pane that is not in the list does nothing.
    extra_.removeAll(pane);
}

// Calls f on the main pane first, then on the extra panes in the order they joined, all while
// holding the lock; f must not call add or remove, because std::mutex is not recursive.
template <class F>
void TFwUpLogTee::each(F f) {
    std::lock_guard<std::mutex> g(lock_);
    if (main_) f(main_);
    for (ILogPane* p : extra_) f(p);
}

// The line count and the lines are read from the main pane alone and without the lock; with no
// main pane they are 0 and empty.
int TFwUpLogTee::lineCount() const { return main_ ? main_->lineCount() : 0; }
void TFwUpLogTee::clear() {
    each([](ILogPane* p) { p->clear(); });
}
void TFwUpLogTee::beginUpdate() {
    each([](ILogPane* p) { p->beginUpdate(); });
}
void TFwUpLogTee::endUpdate() {
    each([](ILogPane* p) { p->endUpdate(); });
}
void TFwUpLogTee::appendLine(const QString& text, const LogLineStyle& style) {
    each([&](ILogPane* p) { p->appendLine(text, style); });
}
void TFwUpLogTee::scrollToEnd() {
    each([](ILogPane* p) { p->scrollToEnd(); });
}
QStringList TFwUpLogTee::lines() const { return main_ ? main_->lines() : QStringList(); }

// Windows that are still open are deleted first; QPointers of closed windows hold null, and
// deleting null does nothing. Their destructors then take their panes out of the tee and end their
// procedures before the host lets go of the server and the tee.
TDevFwUpHost::~TDevFwUpHost() {
    for (const QPointer<QDialog>& w : windows) delete w.data();
    windows.clear();
    server.reset();
    logTee.reset();
}

// The window keeps a reference to the server, and its procedure gets the server and the ini
// settings; all state of a run lives in the procedure.
TFrmDevFwUp::TFrmDevFwUp(std::shared_ptr<ISubject_FwUp> server, TIniFwUp* ini, QWidget* parent)
    : QDialog(parent),
      FFwUpSvr(server),
      FProcedure(std::make_unique<TFwUpProcedure>(std::move(server), ini)) {
    setObjectName(QStringLiteral("FrmDevFwUp"));
    buildForm();

    // The procedure's signals drive the path bar, and enableChanged turns Start off while a run is
    // going.
    connect(
        FProcedure.get(), &TFwUpProcedure::stepChanged, this,
        [this](int step, const QString& caption, bool error) { RzPathBar1->setStep(step, caption, error); });
    connect(FProcedure.get(), &TFwUpProcedure::enableChanged, this,
            [this](bool running) { cxButtonStartUp->setEnabled(!running); });
    connect(cxCheckBoxNoChkMac, &QCheckBox::toggled, this, [this](bool on) { FProcedure->setNoChkMac(on); });
    // The toggled connection comes first, so loading the stored value into the box also passes it
    // through setNoChkMac.
    cxCheckBoxNoChkMac->setChecked(FProcedure->NoChkMac());

    retranslate();
    // Every step starts with its bare caption and no error mark.
    for (int k = 0; k < TFwUpProcedure::StepCount; ++k)
        RzPathBar1->setStep(k, GetResString(kStepRes[k]), false);
}

void TFrmDevFwUp::retranslate() {
    setWindowTitle(GetResString("resCptFwForm"));
    cxLabelHint->setText(GetResString("resFwUpHint"));
    cxLabelDevMac->setText(GetResString("resCptcxLabelDevMac"));
    cxLabelDevIp->setText(GetResString("resCptcxLabelDevIp"));
    cxLabelLoIp->setText(GetResString("resCptcxLabelLoIp"));
    cxLabelFile->setText(GetResString("resCptcxLabelFile"));
    cxCheckBoxNoChkMac->setText(GetResString("resCptcxCheckBoxNoChkMac"));
    cxButtonStartUp->setText(GetResString("resCptcxButtonStartUp"));
}

void TFrmDevFwUp::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    retranslate();
    // The steps keep their marks and what they say; their captions follow.
    for (int k = 0; k < TFwUpProcedure::StepCount; ++k) {
        // A caption can carry a suffix starting at its first '('. That suffix and the error mark
        // are kept, and only the text in front of the '(' is translated again.
        const QString old = RzPathBar1->caption(k);
        const int paren = old.indexOf(QLatin1Char('('));
        RzPathBar1->setStep(k, GetResString(kStepRes[k]) + (paren >= 0 ? old.mid(paren) : QString()),
                            RzPathBar1->hasError(k));
    }
}

TFrmDevFwUp::~TFrmDevFwUp() {
    // The pane leaves the tee while it still exists, so the server's next line is not sent to a
    // deleted widget.
    if (logTee_) logTee_->remove(cxRichEditLog);
    // Leaving the server (the procedure's end) stops it when no window is left.
    FProcedure.reset();
}

// Moves the window's pane from any previous tee to the new one; a null tee only detaches it.
void TFrmDevFwUp::setLogTee(std::shared_ptr<TFwUpLogTee> tee) {
    if (logTee_) logTee_->remove(cxRichEditLog);
    logTee_ = std::move(tee);
    if (logTee_) logTee_->add(cxRichEditLog);
}

// Writes the warning in 12-point text to the window's own pane. When a tee with a main pane is
// set, it also goes to the main log, headed by the window's title.
void TFrmDevFwUp::warn(const QString& text) {
    TRichEditCtrl own(cxRichEditLog);
    own.MsgFontSize = 12;
    own.AddWarn(text);
    if (ILogPane* main = logTee_ ? logTee_->mainPane() : nullptr) {
        TRichEditCtrl log(main);
        log.MsgFontSize = 12;
        log.AddWarn(text, GetResString("resCptFwForm"));
    }
}

// Creates, names and lays out the widgets without any text; the constructor calls retranslate
// afterwards to fill the texts in.
void TFrmDevFwUp::buildForm() {
    cxLabelHint = new QLabel(this);
    cxLabelHint->setObjectName(QStringLiteral("cxLabelHint"));
    cxLabelHint->setWordWrap(true);
    {
        QFont f = cxLabelHint->font();
        f.setBold(true);
        cxLabelHint->setFont(f);
    }

    auto label = [this](const char* name, QWidget* buddy) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setBuddy(buddy);
        return l;
    };

    cxTextEditDevMac = new QLineEdit(this);
    cxTextEditDevMac->setObjectName(QStringLiteral("cxTextEditDevMac"));
    cxTextEditDevMac->setPlaceholderText(QStringLiteral("00 11 22 33 44 55"));
    // The MAC box shows upper case whatever is typed.
    connect(cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        // The text is only rewritten when the case changes, and the cursor is put back because
        // setText moves it to the end.
        const int pos = cxTextEditDevMac->cursorPosition();
        cxTextEditDevMac->setText(upper);
        cxTextEditDevMac->setCursorPosition(pos);
    });
    cxLabelDevMac = label("cxLabelDevMac", cxTextEditDevMac);

    cxTextEditDevIp = new QLineEdit(this);
    cxTextEditDevIp->setObjectName(QStringLiteral("cxTextEditDevIp"));
    cxTextEditDevIp->setPlaceholderText(QStringLiteral("192.168.1.20"));
    cxLabelDevIp = label("cxLabelDevIp", cxTextEditDevIp);

    cxComboBoxLoIp = new TRefillComboBox(this);
    cxComboBoxLoIp->setObjectName(QStringLiteral("cxComboBoxLoIp"));
    // The local addresses come from this callback rather than from a fixed list.
    cxComboBoxLoIp->setSource([] { return GetLocalIpList(); });
    cxComboBoxLoIp->lineEdit()->setPlaceholderText(QStringLiteral("192.168.1.2"));
    cxLabelLoIp = label("cxLabelLoIp", cxComboBoxLoIp);

    cxButtonEditFile = new QLineEdit(this);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    cxButtonEditFile->setMinimumWidth(340);
    cxButtonEditFile->setClearButtonEnabled(true);
    // Every change of the path, whether typed or browsed, reaches fileChanged.
    connect(cxButtonEditFile, &QLineEdit::textChanged, this, &TFrmDevFwUp::fileChanged);
    cxLabelFile = label("cxLabelFile", cxButtonEditFile);
    cxButtonEditFileBrowse = new QToolButton(this);
    cxButtonEditFileBrowse->setText(QStringLiteral("…"));
    cxButtonEditFileBrowse->setFocusPolicy(Qt::StrongFocus);
    cxButtonEditFileBrowse->setObjectName(QStringLiteral("cxButtonEditFileBrowse"));
    cxButtonEditFileBrowse->setToolTip(kFileFilter);
    connect(cxButtonEditFileBrowse, &QToolButton::clicked, this,
            &TFrmDevFwUp::cxButtonEditFilePropertiesButtonClick);

    cxCheckBoxNoChkMac = new QCheckBox(this);
    cxCheckBoxNoChkMac->setObjectName(QStringLiteral("cxCheckBoxNoChkMac"));

    cxButtonStartUp = new QPushButton(this);
    cxButtonStartUp->setObjectName(QStringLiteral("cxButtonStartUp"));
    cxButtonStartUp->setDefault(true);
    cxButtonStartUp->setMinimumWidth(120);
    connect(cxButtonStartUp, &QPushButton::clicked, this, &TFrmDevFwUp::cxButtonStartUpClick);

    QStringList steps;
    for (const char* r : kStepRes) steps << GetResString(r);
    RzPathBar1 = new TStepPathBar(steps, this);
    RzPathBar1->setObjectName(QStringLiteral("RzPathBar1"));

    // Why a start failed, and what the server says while it runs.
    cxRichEditLog = new LogPaneWidget(this);
    cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
    // A fixed height of six lines of the pane's font.
    cxRichEditLog->setFixedHeight(6 * cxRichEditLog->fontMetrics().lineSpacing());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(cxLabelDevMac, 0, 0, Qt::AlignRight);
    grid->addWidget(cxTextEditDevMac, 0, 1);
    grid->addWidget(cxLabelDevIp, 1, 0, Qt::AlignRight);
    grid->addWidget(cxTextEditDevIp, 1, 1);
    grid->addWidget(cxLabelLoIp, 2, 0, Qt::AlignRight);
    grid->addWidget(cxComboBoxLoIp, 2, 1);
    grid->addWidget(cxLabelFile, 3, 0, Qt::AlignRight);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    fileRow->addWidget(cxButtonEditFile, 1);
    fileRow->addWidget(cxButtonEditFileBrowse);
    grid->addLayout(fileRow, 3, 1);
    grid->setColumnStretch(1, 1);

    auto* actions = new QHBoxLayout;
    actions->addWidget(cxCheckBoxNoChkMac);
    actions->addStretch(1);
    actions->addWidget(cxButtonStartUp);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(14, 14, 14, 14);
    top->setSpacing(10);
    top->addWidget(cxLabelHint);
    top->addLayout(grid);
    top->addLayout(actions);
    top->addWidget(RzPathBar1);
    top->addWidget(cxRichEditLog);
    // Not resizable: the window takes the size its contents need.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order runs down the form and ends at Start.
    setTabOrder(cxTextEditDevMac, cxTextEditDevIp);
    setTabOrder(cxTextEditDevIp, cxComboBoxLoIp);
    setTabOrder(cxComboBoxLoIp, cxButtonEditFile);
    setTabOrder(cxButtonEditFile, cxButtonEditFileBrowse);
    setTabOrder(cxButtonEditFileBrowse, cxCheckBoxNoChkMac);
    setTabOrder(cxCheckBoxNoChkMac, cxButtonStartUp);
    cxTextEditDevMac->setFocus();
}

TFrmDevFwUp* TFrmDevFwUp::OpenFromMain(TDevFwUpHost& host) {
    // Closes the serial link first, through the host's closer when one is set.
    if (host.serialLink && host.serialLink->isOpen()) {
        if (host.closeSerialLink)
            host.closeSerialLink();
        else
            host.serialLink->close();
    }
    // Traffic stays out of the logs until the end of this handler, and is on
    // afterwards whatever it was before.
    struct TrafficOff {
        TrafficOff() { ShowStream.store(false); }
        ~TrafficOff() { ShowStream.store(true); }
    } trafficOff;

    // The host's firewall check replaces IsFirewallOn when set. With the firewall on, no window
    // opens and nullptr is returned; the warning goes to the main log and to the host's prompt, or
    // else to a message box.
    const bool firewall = host.firewallOn ? host.firewallOn() : IsFirewallOn();
    if (firewall) {
        if (host.logPane) {
            TRichEditCtrl log(host.logPane);
            log.MsgFontSize = 12;
            log.AddWarn(FirewallOnText(), GetResString("resCptFwForm"));
        }
        if (host.askToCloseFirewall)
            host.askToCloseFirewall(host.window, FirewallOnText());
        else
            QMessageBox::warning(host.window, GetResString("resCptFwForm"), FirewallOnText());
        return nullptr;
    }

    // Only the first call makes the server and its tee; later windows reuse both. The tee's main
    // pane is the host's log pane, and the server logs into the tee.
    if (!host.server) {
        auto svr = std::make_shared<TFwUpSvr>(host.ports);
        if (host.localAddresses) svr->setAddressSource(host.localAddresses);
        host.logTee = std::make_shared<TFwUpLogTee>(host.logPane);
        svr->CreatLogCtrl(host.logTee.get());
        host.server = std::move(svr);
    }
    // The host's settings are used when given, otherwise the application's.
    TIniFwUp* ini = host.ini ? host.ini : &AppSettings().IniFwUp;
    auto* w = new TFrmDevFwUp(host.server, ini, host.window);
    w->setLogTee(host.logTee);
    // The window deletes itself on close, which leaves a null QPointer in the host; such entries
    // are cleared before the new window is appended.
    w->setAttribute(Qt::WA_DeleteOnClose);
    host.windows.removeAll(QPointer<QDialog>());
    host.windows.append(w);
    w->setModal(false);
    w->show();
    // The stored path, MAC and IPs are loaded after show().
    w->ParamInit(ini->FwUpPath(), ini->FwUpDevMac(), ini->FwUpDevIp(), ini->FwUpLoIp(), -1);
    return w;
}

void TFrmDevFwUp::ParamInit(const QString& fileName, const QString& mac, const QString& devIp,
                            const QString& svrIp, int bindingIndex) {
    // The boxes are filled with the values the procedure kept, not the arguments; the local IP box
    // is left as it is.
    FProcedure->ParamInit(fileName, mac, devIp, svrIp, bindingIndex);
    cxButtonEditFile->setText(FProcedure->ParamFile());
    cxTextEditDevMac->setText(FProcedure->ParamMac());
    cxTextEditDevIp->setText(FProcedure->ParamDevIp());
    cxCheckBoxNoChkMac->setChecked(FProcedure->NoChkMac());
}

void TFrmDevFwUp::cxButtonStartUpClick() {
    // The box's state is passed to the procedure again right before Start.
    FProcedure->setNoChkMac(cxCheckBoxNoChkMac->isChecked());
    // Refused starts (bad inputs, a file too short, the same module in another
    // window) say why in the window and the main log; a server that cannot
    // listen says so itself, in both too.
    const QString file = cxButtonEditFile->text(), mac = cxTextEditDevMac->text();
    // The IPs are trimmed; the file and the MAC go to Start as typed.
    const QString dev = cxTextEditDevIp->text().trimmed(), lo = cxComboBoxLoIp->currentText().trimmed();
    switch (FProcedure->Start(file, mac, dev, lo, cxComboBoxLoIp->chosenIndex())) {
        case TFwUpProcedure::TStart::Started: break;
        case TFwUpProcedure::TStart::ServerFailed:
            // A server that cannot listen reports this through the tee; only when there is no tee
            // does the window write the port message itself.
            if (!logTee_) warn(GetResString("resPortBeOccupied"));
            break;
        case TFwUpProcedure::TStart::Refused: warn(refusal(file, mac, dev, lo)); break;
    }
}

QString TFrmDevFwUp::refusal(const QString& file, const QString& mac, const QString& devIp,
                             const QString& svrIp) const {
    const QFileInfo info(file);
    // Finds the reason by testing the inputs in turn and naming the first bad one; a file of 3
    // bytes, for example, gives the file message. When every test passes, the only reason left is
    // another window upgrading the same device IP.
    if (!info.isFile() || info.size() < 4)
        return QStringLiteral("%1: %2").arg(GetResString("resSpecifyCorrectFile"), file);
    // Spaces are removed and letters upper-cased first, so "00 11 22 33 44 55" is checked as
    // "001122334455".
    if (!IsValidMac(DeleteStr(mac.toUpper(), QStringLiteral(" ")), QString()))
        return tr2("Invalid device MAC: %1", "设备MAC不正确：%1").arg(mac);
    if (!IsValidIPv4(devIp)) return tr2("Invalid device IP: %1", "设备IP不正确：%1").arg(devIp);
    if (!IsValidIPv4(svrIp)) return tr2("Invalid local IP: %1", "本机IP不正确：%1").arg(svrIp);
    return tr2("Another window is upgrading %1", "另一个窗口正在升级 %1").arg(devIp);
}

void TFrmDevFwUp::cxButtonEditFilePropertiesButtonClick() {
    const QString current = cxButtonEditFile->text();
    // The dialog opens in the current file's folder, or in its default folder when the box is
    // empty; cancelling leaves the path unchanged.
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), dir, kFileFilter);
    if (!path.isEmpty()) cxButtonEditFile->setText(path);
}

void TFrmDevFwUp::fileChanged(const QString& path) {
    // The tooltip shows what the procedure reports for the new path.
    cxButtonEditFile->setToolTip(FProcedure->FileChanged(path));
}

// These read back what the path bar shows.
QString TFrmDevFwUp::stepCaption(int step) const {
    return RzPathBar1->caption(step);
}

bool TFrmDevFwUp::stepError(int step) const {
    return RzPathBar1->hasError(step);
}

}  // namespace kvtio
