/*
 * Puts the maintenance command buttons on the parameter page's command row and runs their commands
 * through the device session. ParamCommandRow finds or makes that row. The constructor inserts the
 * buttons at its left, shows the ones the model has and wires each click. run asks before the two
 * commands that wipe settings, then waits until the session is writable and builds the request
 * with WriteMaintenance. It returns the request only when it is built at once, and signals
 * commandQueued either way. Confirmation and URL opening are held as replaceable functions.
 */
#include "ui/params/MaintenanceButtons.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "config/SessionWrites.h"
#include "device/DeviceSession.h"
#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// Chooses the Chinese or English text by the current language; the confirmation questions are
// written here rather than fetched by GetResString.
QString tr2(const char* en, const char* zh) {
    return CurrentLanguageIsChinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* resName) {
    auto* b = new QPushButton(GetResString(resName), parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so the button does not become a dialog's default button and react to
    // Enter.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

QBoxLayout* ParamCommandRow(QWidget* paramPage) {
    if (!paramPage) return nullptr;
    const QString name = QStringLiteral("RzToolbarParamCmd");
    // A second call finds the row made by the first, so every caller adds to one shared row.
    if (auto* bar = paramPage->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
        return qobject_cast<QBoxLayout*>(bar->layout());
    auto* bar = new QWidget(paramPage);
    bar->setObjectName(name);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    row->addStretch(1);  // maintenance on the left, files on the right
    // Index 0 places the row above whatever the page already holds; a page without a layout gets a
    // vertical one.
    if (auto* page = qobject_cast<QBoxLayout*>(paramPage->layout()))
        page->insertWidget(0, bar);
    else if (!paramPage->layout())
        (new QVBoxLayout(paramPage))->addWidget(bar);
    return row;
}

TMaintenanceButtons::TMaintenanceButtons(QWidget* paramPage, TDeviceSession* session, int productType)
    : QObject(paramPage), page_(paramPage), session_(session), productType_(productType) {
    setObjectName(QStringLiteral("MaintenanceButtons"));
    QBoxLayout* row = ParamCommandRow(paramPage);
    QWidget* bar = row->parentWidget();
    restore_ = makeButton(bar, "cxButtonRestore", "resCptcxButtonRestore");
    reset_ = makeButton(bar, "cxButtonReset", "resCptcxButtonReset");
    spacer_ = new QWidget(bar);
    spacer_->setObjectName(QStringLiteral("RzSpacer2"));
    spacer_->setFixedWidth(8);
    restart_ = makeButton(bar, "cxButtonRestart", "resCptcxButtonRestart");
    timing_ = makeButton(bar, "cxButtonTiming", "resCptcxButtonTime");
    web_ = makeButton(bar, "cxBtnWebpage", "resBtnwebpage");
    // Inserting at 0, 1, 2 and so on puts the six widgets left of the stretch, in this order.
    int at = 0;
    for (QWidget* w :
         {static_cast<QWidget*>(restore_), static_cast<QWidget*>(reset_), spacer_,
          static_cast<QWidget*>(restart_), static_cast<QWidget*>(timing_), static_cast<QWidget*>(web_)})
        row->insertWidget(at++, w);

    // The model's buttons; the web page only once a network module is chosen.
    restore_->setVisible(MaintenanceShown(TMaintCmd::RestoreDefaults, productType));
    reset_->setVisible(MaintenanceShown(TMaintCmd::FactoryReset, productType));
    // The spacer goes with the factory-reset button, so the gap disappears along with it.
    spacer_->setVisible(MaintenanceShown(TMaintCmd::FactoryReset, productType));
    restart_->setVisible(MaintenanceShown(TMaintCmd::Restart, productType));
    timing_->setVisible(MaintenanceShown(TMaintCmd::SyncClock, productType));
    web_->setVisible(false);

    // These defaults hold until setUrlOpener or setConfirm replaces them; the question's default
    // answer is No.
    openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    confirm_ = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    connect(restore_, &QPushButton::clicked, this, [this] { cxButtonRestoreClick(); });
    connect(reset_, &QPushButton::clicked, this, [this] { cxButtonResetClick(); });
    connect(restart_, &QPushButton::clicked, this, [this] { cxButtonRestartClick(); });
    connect(timing_, &QPushButton::clicked, this, [this] { cxButtonTimingClick(); });
    connect(web_, &QPushButton::clicked, this, [this] { cxBtnWebpageClick(); });
    // Each module address reported shows or hides the web button, by whether WebPageUrl accepts
    // it.
    if (session)
        connect(session->link(), &TSessionLink::webPageAvailable, this,
                [this](const QString& ip) { web_->setVisible(WebPageUrl(ip).has_value()); });
}

QPushButton* TMaintenanceButtons::button(TMaintCmd cmd) const {
    switch (cmd) {
        case TMaintCmd::RestoreDefaults:
            return restore_;
        case TMaintCmd::FactoryReset:
            return reset_;
        case TMaintCmd::Restart:
            return restart_;
        case TMaintCmd::SyncClock:
            return timing_;
    }
    // Reached only by a value outside the four listed.
    return nullptr;
}

QString TMaintenanceButtons::confirmText(TMaintCmd cmd) {
    if (cmd == TMaintCmd::FactoryReset)
        return tr2(
            "The module returns to its factory state: every setting is lost and it restarts. Continue?",
            "模块将恢复出厂状态：全部设置丢失并重启。是否继续？");
    return tr2("Every setting of the module returns to its default value. Continue?",
               "模块的全部设置将恢复为默认值。是否继续？");
}

TModbusRequest* TMaintenanceButtons::run(TMaintCmd cmd) {
    // A command the model does not show is refused here even when a click handler is called
    // directly.
    if (!session_ || !MaintenanceShown(cmd, productType_)) return nullptr;
    if (cmd == TMaintCmd::RestoreDefaults || cmd == TMaintCmd::FactoryReset) {
        QPushButton* b = button(cmd);
        // The dialog title is the button's caption; a missing confirm function or a No answer
        // cancels.
        if (!confirm_ || !confirm_(page_ ? page_->window() : nullptr, b->text(), confirmText(cmd)))
            return nullptr;
    }
    // The link first (in network mode this may connect first); the clock is
    // read when the request is built, not when the user was asked.
    // A request built at once is returned; one built after connecting is
    // only signalled.
    struct TCall {
        bool Sync = true;
        TModbusRequest* Request = nullptr;
    };
    // Shared, so a callback that runs later can still reach it after run has returned.
    auto call = std::make_shared<TCall>();
    QPointer<TMaintenanceButtons> self(this);
    // If the session calls this at once, Sync is still true and run returns the request. If it
    // calls later, Sync is already false and only commandQueued reports it. The QPointer stops a
    // late call once this object is deleted.
    session_->whenWritable([self, cmd, call] {
        if (!self || !self->session_) return;
        TModbusRequest* r = WriteMaintenance(*self->session_, cmd, QDateTime::currentDateTime());
        if (call->Sync) call->Request = r;
        if (r) emit self->commandQueued(cmd, r);
    });
    call->Sync = false;
    return call->Request;
}

TModbusRequest* TMaintenanceButtons::cxButtonRestoreClick() {
    return run(TMaintCmd::RestoreDefaults);
}
TModbusRequest* TMaintenanceButtons::cxButtonResetClick() {
    return run(TMaintCmd::FactoryReset);
}
TModbusRequest* TMaintenanceButtons::cxButtonRestartClick() {
    return run(TMaintCmd::Restart);
}
TModbusRequest* TMaintenanceButtons::cxButtonTimingClick() {
    return run(TMaintCmd::SyncClock);
}

bool TMaintenanceButtons::cxBtnWebpageClick() {
    if (!session_) return false;
    QString ip = session_->context().DevIp;
    // The session context's address comes first; the link's network address is the fallback.
    if (ip.isEmpty()) ip = session_->link()->networkAddress();
    const std::optional<QString> url = WebPageUrl(ip);
    if (!url || !openUrl_) return false;
    return openUrl_(QUrl(*url));
}

TMaintenanceButtons* InstallMaintenanceButtons(QWidget* paramPage, TDeviceSession* session, int productType) {
    // The buttons object is parented to the page, which owns and deletes it.
    if (!paramPage || !session) return nullptr;
    return new TMaintenanceButtons(paramPage, session, productType);
}

}  // namespace kvtio
