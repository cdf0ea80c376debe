/*
 * Implements the three configuration-file flows and the difference dialog. Save asks for a target
 * file and whether to include passwords, awaits a full read of the module, and writes the file
 * only when every request was answered. Load and Compare ask for a file, refuse it when
 * ValidateConfig gives reasons for the session's model, then run a modal TConfigDiffDialog that
 * starts a read at once. The dialog keeps its running coroutine in job_: compare() reads and lists
 * CompareConfigs' differences, write() restores the file and reports the outcome, and busy()
 * disables the controls around either.
 */
#include "ui/configfiles/ConfigFileDialogs.h"

#include "device/RowIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/ParamWrite.h"
#include "i18n/CaptionTable.h"
#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// The language is checked at each call, so text built later follows a language switch; both
// literals are decoded as UTF-8.
QString tr2(const char* en, const char* zh) {
    return CurrentLanguageIsChinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// Two filter entries separated by ";;": JSON files first, then every file.
QString fileFilter() { return tr2("Configuration files (*.json);;All files (*)", "配置文件 (*.json);;所有文件 (*)"); }

QString sectionText(TConfigDifference::Section s) {
    switch (s) {
        case TConfigDifference::Section::Row: return tr2("Parameter", "参数");
        case TConfigDifference::Section::Report: return tr2("Report", "主动上报");
        case TConfigDifference::Section::Logic: return tr2("Logic", "条件逻辑");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

// The row's caption as the grid shows it in the language in force (its first
// editor's; the row's design caption where the language has none for it),
// with the row's id; never the control's name.
QString keyText(const TConfigDifference& d) {
    // Report and logic differences show their key unchanged; only parameter rows are looked up.
    if (d.Part != TConfigDifference::Section::Row) return d.Key;
    const TGridRowDef* row = FindGridRow(d.Key);
    const QString id = RowIdOf(d.Key);
    const QString control = RowLegacyName(d.Key);
    QString text;
    for (const TCaptionAssignment& a : CaptionAssignments(TCaptionSet::ChannelReport))
        if (a.Editor <= 0 && QLatin1String(a.Control) == control) text = GetResString(a.ResName);
    // The row's first caption is the fallback; with neither caption nor row the bare id is shown.
    if (text.isEmpty() && row) text = row->caption(0);
    if (text.isEmpty()) return id;
    // A row whose id equals its control name shows just the caption; otherwise the id follows in
    // brackets, e.g. caption "Range" with id "r5" gives "Range (r5)".
    return id == control ? text : QStringLiteral("%1 (%2)").arg(text, id);
}

// caption: the title of the file dialog and of its warning, that of the button
// pressed.
std::optional<TConfigFile> askForFile(QWidget* parent, QString* name, const QString& caption) {
    *name = QFileDialog::getOpenFileName(parent, caption, QString(), fileFilter());
    // Cancelling the file dialog gives an empty name and ends silently, with no warning.
    if (name->isEmpty()) return std::nullopt;
    const TConfigLoad load = LoadConfigFile(*name);
    if (!load.File) {
        // A file that cannot be loaded is reported with the loader's own error text under the
        // button's caption.
        QMessageBox::warning(parent, caption, load.Error);
        return std::nullopt;
    }
    return load.File;
}

// Refuses a file that does not fit the session's model, with every reason.
bool fits(QWidget* parent, const TDeviceSession& session, const TConfigFile& file, const QString& caption) {
    const QStringList why =
        ValidateConfig(file, session.productType(), TSensorFlags::FromContext(session.context()));
    // An empty list of reasons means the file fits the model.
    if (why.isEmpty()) return true;
    QMessageBox box(QMessageBox::Warning, caption,
                    tr2("The file does not fit this module; nothing was written.",
                        "该文件不适用于此模块，未写入任何数据。"),
                    QMessageBox::Ok, parent);
    // Reasons go one per line into the expandable details, keeping the main text short.
    box.setDetailedText(why.join(QLatin1Char('\n')));
    box.exec();
    return false;
}

}  // namespace

QString SaveConfigCaption() { return tr2("Save configuration…", "保存配置…"); }
QString LoadConfigCaption() { return tr2("Load configuration…", "载入配置…"); }
QString CompareConfigCaption() { return tr2("Compare…", "比较…"); }

TTask<> SaveConfigurationDialog(QWidget* parent, TDeviceSession& session) {
    // The suggested file name is the model's product name with ".json" appended.
    const QString name = QFileDialog::getSaveFileName(parent, SaveConfigCaption(), QStringLiteral("%1.json").arg(
                                                          ProductName(session.productType())),
                                                      fileFilter());
    if (name.isEmpty()) co_return;
    bool includeSecrets = false;
    {
        // Gone before the read: the box is the parent's child.
        QMessageBox ask(QMessageBox::Question, SaveConfigCaption(),
                        tr2("Read every setting of the module and save it?", "读取模块的全部参数并保存？"),
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        auto* secrets = new QCheckBox(tr2("Include passwords", "包含密码"), &ask);
        ask.setCheckBox(secrets);
        // Cancel ends the flow before anything is read from the module.
        if (ask.exec() != QMessageBox::Ok) co_return;
        includeSecrets = secrets->isChecked();
    }
    TConfigRead read;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor when the block exits, including when the coroutine is
        // destroyed while suspended at the co_await, so the wait cursor is never left on.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        read = co_await ReadConfiguration(session, includeSecrets);
    }
    // A partial read is never saved; read.Failed is the count of unanswered requests shown to the
    // user.
    if (!read.Answered) {
        QMessageBox::warning(parent, SaveConfigCaption(),
                             tr2("The module did not answer every request (%1 missing); nothing was saved.",
                                 "模块未应答全部请求（缺少 %1 个），未保存。")
                                 .arg(read.Failed));
        co_return;
    }
    QString why;
    // On failure SaveConfigFile fills why, which becomes the warning text.
    if (!SaveConfigFile(name, read.Config, &why)) {
        QMessageBox::warning(parent, SaveConfigCaption(), why);
        co_return;
    }
    // The count shown is the number of entries in read.Config.Rows.
    QMessageBox::information(parent, SaveConfigCaption(),
                             tr2("Saved %1 parameters to %2.", "已将 %1 个参数保存到 %2。")
                                 .arg(read.Config.Rows.size())
                                 .arg(name));
}

void LoadConfigurationDialog(QWidget* parent, TDeviceSession& session) {
    QString name;
    const std::optional<TConfigFile> file = askForFile(parent, &name, LoadConfigCaption());
    if (!file || !fits(parent, session, *file, LoadConfigCaption())) return;
    TConfigDiffDialog dlg(session, *file, name, TConfigDiffDialog::Purpose::Restore, parent);
    dlg.show();
    // The first read starts before exec() enters the dialog's own event loop; when exec() returns
    // the dialog is destroyed, ending any job still running.
    dlg.refresh();
    dlg.exec();
}

void CompareConfigurationDialog(QWidget* parent, TDeviceSession& session) {
    QString name;
    const std::optional<TConfigFile> file = askForFile(parent, &name, CompareConfigCaption());
    if (!file || !fits(parent, session, *file, CompareConfigCaption())) return;
    // Compare purpose: same table, but no write button is created.
    TConfigDiffDialog dlg(session, *file, name, TConfigDiffDialog::Purpose::Compare, parent);
    dlg.show();
    dlg.refresh();
    dlg.exec();
}

TConfigDiffDialog::TConfigDiffDialog(TDeviceSession& session, const TConfigFile& file, const QString& fileName,
                                     Purpose purpose, QWidget* parent)
    : QDialog(parent), session_(session), file_(file), purpose_(purpose) {
    setObjectName(QStringLiteral("ConfigDiffDialog"));
    // Every occurrence of that character is removed from the caption before the file name is
    // appended to form the title.
    setWindowTitle((purpose == Purpose::Restore ? LoadConfigCaption() : CompareConfigCaption()).remove(QChar(0x2026)) +
                   QStringLiteral(" — ") + fileName);
    auto* layout = new QVBoxLayout(this);
    // Four columns: part, setting, file value, module value; columns 2 and 3 are sized again after
    // each fill.
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("tblDifferences"));
    table_->setHorizontalHeaderLabels({tr2("Part", "类别"), tr2("Setting", "参数"), tr2("File", "文件"),
                                       tr2("Module", "模块")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(table_);

    identity_ = new QCheckBox(tr2("Include identity parameters (address, IP, name, TCP port)",
                                  "包含标识参数（地址、IP、名称、TCP 端口）"),
                              this);
    identity_->setObjectName(QStringLiteral("chkWithIdentity"));
    secrets_ = new QCheckBox(tr2("Include passwords", "包含密码"), this);
    secrets_->setObjectName(QStringLiteral("chkWithSecrets"));
    // The password box stays disabled for a file that carries no passwords, so it can never be
    // ticked for it.
    secrets_->setEnabled(file.Secrets);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(identity_);
    boxes->addWidget(secrets_);
    boxes->addStretch();
    layout->addLayout(boxes);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblSummary"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(this);
    refresh_ = buttons->addButton(tr2("Compare again", "重新比较"), QDialogButtonBox::ActionRole);
    // write_ stays null for Compare, which is why every later use of it checks it first.
    if (purpose == Purpose::Restore) {
        write_ = buttons->addButton(tr2("Write", "写入"), QDialogButtonBox::AcceptRole);
        write_->setObjectName(QStringLiteral("btnWrite"));
        connect(write_, &QPushButton::clicked, this, [this] { writeNow(); });
    }
    close_ = buttons->addButton(tr2("Close", "关闭"), QDialogButtonBox::RejectRole);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
    // Toggling either box reads again, since the password choice changes what is read and both
    // boxes change what is compared.
    connect(identity_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(secrets_, &QCheckBox::toggled, this, [this] { refresh(); });
    layout->addWidget(buttons);
    resize(820, 480);
}

// Built from the boxes at each call, so a compare or write uses their state at that moment.
TRestoreOptions TConfigDiffDialog::options() const {
    TRestoreOptions o;
    o.WithIdentity = identity_->isChecked();
    o.WithSecrets = secrets_->isChecked();
    return o;
}

void TConfigDiffDialog::busy(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(refresh_), static_cast<QWidget*>(identity_),
                       static_cast<QWidget*>(secrets_), static_cast<QWidget*>(close_)})
        w->setEnabled(!on && (w != secrets_ || file_.Secrets));
    // Write is enabled only when idle and the table lists at least one difference.
    if (write_) write_->setEnabled(!on && table_->rowCount() > 0);
    // Override cursors stack, so each busy(true) must be matched by one busy(false); the scope
    // guards in compare() and write() pair them.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TConfigDiffDialog::fill(const QList<TConfigDifference>& diffs) {
    // An empty list clears the table.
    table_->setRowCount(int(diffs.size()));
    for (int i = 0; i < diffs.size(); ++i) {
        const TConfigDifference& d = diffs[i];
        const bool secret = d.Part == TConfigDifference::Section::Row && IsPasswordRow(d.Key);
        // A non-empty password value becomes eight asterisks; an empty one stays empty, so a
        // missing password is still visible.
        auto value = [secret](const QString& v) { return secret && !v.isEmpty() ? QStringLiteral("********") : v; };
        table_->setItem(i, 0, new QTableWidgetItem(sectionText(d.Part)));
        table_->setItem(i, 1, new QTableWidgetItem(keyText(d)));
        table_->setItem(i, 2, new QTableWidgetItem(value(d.Left)));
        table_->setItem(i, 3, new QTableWidgetItem(value(d.Right)));
    }
    table_->resizeColumnToContents(2);
    table_->resizeColumnToContents(3);
}

void TConfigDiffDialog::refresh() {
    // Assigning a new task to job_ replaces one still running, so only the latest read fills the
    // table.
    job_ = compare();
    job_.start();
}

void TConfigDiffDialog::writeNow() {
    job_ = write();
    job_.start();
}

TTask<> TConfigDiffDialog::compare() {
    status_->setText(tr2("Reading the module…", "正在读取模块…"));
    TConfigRead now;
    {
        busy(true);
        const auto idle = qScopeGuard([this] { busy(false); });
        // The guard turns busy off when the read ends or the task is destroyed mid-read.
        now = co_await ReadConfiguration(session_, secrets_->isChecked());
    }
    if (!now.Answered) {
        // With no answer the table is emptied and writing disabled, since there is nothing
        // reliable to compare.
        fill({});
        if (write_) write_->setEnabled(false);
        status_->setText(tr2("The module did not answer (%1 requests missing).", "模块无应答（%1 个请求未应答）。")
                             .arg(now.Failed));
        emit refreshed(false);
        co_return;
    }
    // The comparison uses the same options as a write would, so the table lists what a write would
    // change.
    const QList<TConfigDifference> diffs = CompareConfigs(file_, now.Config, RestoreCompareOptions(options()));
    fill(diffs);
    // Nothing to write when the module already matches the file.
    if (write_) write_->setEnabled(!diffs.isEmpty());
    status_->setText(diffs.isEmpty() ? tr2("The module holds the file's settings.", "模块的参数与文件一致。")
                                     : tr2("%1 difference(s).", "%1 处不同。").arg(diffs.size()));
    emit refreshed(true);
}

TTask<> TConfigDiffDialog::write() {
    status_->setText(tr2("Writing and reading back…", "正在写入并读回…"));
    TRestoreResult r;
    {
        busy(true);
        const auto idle = qScopeGuard([this] { busy(false); });
        // The same busy pairing as in compare(): the guard ends it whether the restore finishes or
        // the task is destroyed.
        r = co_await RestoreConfiguration(session_, file_, options());
    }
    switch (r.Status) {
        case TRestoreStatus::Identical:
            status_->setText(tr2("Nothing to write: the module holds the file's settings.", "无需写入：模块的参数与文件一致。"));
            break;
        case TRestoreStatus::Restored:
            status_->setText(tr2("%1 write(s); every value was read back.", "已写入 %1 次，读回全部一致。").arg(r.Written));
            break;
        case TRestoreStatus::NotLanded:
            status_->setText(tr2("%1 value(s) did not land (listed above).", "%1 个值未生效（见上表）。").arg(r.Remaining.size()));
            break;
        case TRestoreStatus::Refused:
            status_->setText(tr2("Nothing written: ", "未写入：") + r.Reasons.join(QStringLiteral("; ")));
            break;
        case TRestoreStatus::NoAnswer:
            status_->setText(tr2("The module did not answer.", "模块无应答。"));
            break;
        // WouldWrite sets no text, so the label keeps "Writing and reading back…".
        case TRestoreStatus::WouldWrite: break;
    }
    // Only NotLanded keeps rows, listing the values that did not land, e.g. three mismatches read
    // back give three rows; every other outcome clears the table.
    fill(r.Status == TRestoreStatus::NotLanded ? r.Remaining : QList<TConfigDifference>{});
    // The write button is re-enabled only for NotLanded, so those remaining values can be written
    // again.
    if (write_) write_->setEnabled(r.Status == TRestoreStatus::NotLanded);
    emit written(r);
}

// Whatever the status label last showed, including the progress text while a job runs.
QString TConfigDiffDialog::summary() const { return status_->text(); }

}  // namespace kvtio
