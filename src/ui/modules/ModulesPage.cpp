/*
 * A tab page that keeps a list of modules, each reached by TCP address or by serial line and id,
 * and runs jobs on the selected ones: reading identity, setting clocks, restarting, comparing a
 * configuration file and writing it, changing a serial address, and network firmware upgrade.
 * rows_ holds each module's state and model_ shows it one table row per entry; render(i) brings
 * table row i in line with rows_[i] after each change. Jobs go through a TJobRunner whose
 * per-module signals update rows through jobRows_, and whose end stores lastReport_. The address
 * change runs as its own coroutine task. isRunning() lets only one job run at a time, and
 * updateButtons() recomputes what can be pressed after each change.
 */
#include "ui/modules/ModulesPage.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QKeyEvent>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <cmath>

#include "config/ConfigFile.h"
#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "jobs/FwNetTask.h"
#include "jobs/JobRunner.h"
#include "jobs/Sweep.h"
#include "ui/modules/ModulesText.h"
#include "ui/modules/SweepDialog.h"
#include "upgrade/FwUpProcedure.h"

namespace kvtio {

namespace {

// The enum value is the model's column index, and ColumnCount, last, gives the number of columns.
enum Column { ColAddress, ColMac, ColName, ColModel, ColFirmware, ColResult, ColTime, ColumnCount };

// Relative luminance of a colour (WCAG).
double luminance(const QColor& c) {
    // Each sRGB channel is linearised, then weighted; the result runs from 0 for black to 1 for
    // white.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// A base colour darker than 0.2 in luminance picks the lighter colour variants that read on a dark
// background.
bool darkBase(const QPalette& p) { return luminance(p.color(QPalette::Base)) < 0.2; }

// A time from today shows only the clock; an older one shows date and minute; an invalid time
// shows empty.
QString timeText(const QDateTime& t) {
    if (!t.isValid()) return QString();
    return t.date() == QDate::currentDate() ? t.toString(QStringLiteral("hh:mm:ss"))
                                            : t.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// The time of an older value, short enough to sit beside it.
QString shortTime(const QDateTime& t) {
    // Today's time shows as hh:mm, and an older one as month and day.
    return t.date() == QDate::currentDate() ? t.toString(QStringLiteral("hh:mm")) : t.toString(QStringLiteral("MM-dd"));
}

// A field with a comma, a quote or a newline is wrapped in quotes, with inner quotes doubled; for
// example, a"b becomes "a""b".
QString csvField(QString v) {
    if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')) || v.contains(QLatin1Char('\n')))
        v = QLatin1Char('"') + v.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return v;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was; the error text comes from the save file.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
    if (error) *error = f.errorString();
    return false;
}

}  // namespace

// Ok is green, Failed and Refused share red, Unreachable is orange and Skipped takes the stale
// grey; each has a lighter variant for dark palettes, and any other value gets the text colour.
QColor TModulesPage::OutcomeColor(TJobOutcome outcome, const QPalette& palette) {
    const bool dark = darkBase(palette);
    switch (outcome) {
        case TJobOutcome::Ok: return dark ? QColor(0x6f, 0xd0, 0x8c) : QColor(0x1a, 0x7f, 0x37);
        case TJobOutcome::Failed:
        case TJobOutcome::Refused: return dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xb3, 0x1d, 0x28);
        case TJobOutcome::Unreachable: return dark ? QColor(0xf0, 0xa0, 0x50) : QColor(0x9a, 0x4a, 0x00);
        case TJobOutcome::Skipped: return StaleColor(palette);
    }
    return palette.color(QPalette::Text);
}

// Each channel takes 11/20 of the text and 9/20 of the base; for example, black text on white
// gives (0·11 + 255·9)/20 = 114.
QColor TModulesPage::StaleColor(const QPalette& palette) {
    // Halfway between the text and the background: visibly grey, still legible.
    const QColor t = palette.color(QPalette::Text), b = palette.color(QPalette::Base);
    return QColor((t.red() * 11 + b.red() * 9) / 20, (t.green() * 11 + b.green() * 9) / 20,
                  (t.blue() * 11 + b.blue() * 9) / 20);
}

// build must come first: retranslate sets texts on its widgets, and updateButtons needs the
// table's selection model.
TModulesPage::TModulesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cxTabSheetModules"));
    build();
    retranslate();
    updateButtons();
}

TModulesPage::~TModulesPage() {
    // Nothing the runner still reports may reach rows being destroyed.
    if (runner_) runner_->disconnect(this);
}

// Lays out the list buttons, the job buttons, the table and the job line; retranslate sets their
// texts.
void TModulesPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    group_ = new QGroupBox(this);
    group_->setObjectName(QStringLiteral("modulesGroup"));
    outer->addWidget(group_);
    auto* layout = new QVBoxLayout(group_);

    // autoDefault off, so no button becomes the default one pressed by Enter.
    const auto button = [this](const char* name, QBoxLayout* row) {
        auto* b = new QPushButton(group_);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    auto* listRow = new QHBoxLayout;
    add_ = button("modulesAdd", listRow);
    openList_ = button("modulesOpenList", listRow);
    fromSearch_ = button("modulesFromSearch", listRow);
    fromScan_ = button("modulesFromScan", listRow);
    sweep_ = button("modulesSweep", listRow);
    remove_ = button("modulesRemove", listRow);
    listRow->addStretch(1);
    layout->addLayout(listRow);

    auto* actRow = new QHBoxLayout;
    readVersions_ = button("modulesReadVersions", actRow);
    setClocks_ = button("modulesSetClocks", actRow);
    restart_ = button("modulesRestart", actRow);
    applyFile_ = button("modulesApplyFile", actRow);
    setAddress_ = button("modulesSetAddress", actRow);
    fwUpgrade_ = button("modulesFwUpgrade", actRow);
    actRow->addStretch(1);
    layout->addLayout(actRow);

    // The model starts empty with the enum's seven columns; addTargets appends the rows.
    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setObjectName(QStringLiteral("modulesModel"));
    table_ = new QTableView(group_);
    table_->setObjectName(QStringLiteral("modulesTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(false);
    // The result column takes the remaining width, and fitColumns sizes the other columns.
    table_->horizontalHeader()->setSectionResizeMode(ColResult, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    // The job's line: how it went, how many modules at once, and Cancel.
    auto* jobRow = new QHBoxLayout;
    summary_ = new QLabel(group_);
    summary_->setObjectName(QStringLiteral("modulesSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    jobRow->addWidget(summary_, 1);
    exportList_ = button("modulesExportList", jobRow);
    exportReport_ = button("modulesExportReport", jobRow);
    jobsLabel_ = new QLabel(group_);
    jobsLabel_->setObjectName(QStringLiteral("modulesJobsLabel"));
    jobRow->addWidget(jobsLabel_);
    jobs_ = new QSpinBox(group_);
    jobs_->setObjectName(QStringLiteral("modulesJobs"));
    // From 1 to 64 modules at once, 8 by default; each job reads the value when it starts.
    jobs_->setRange(1, 64);
    jobs_->setValue(8);
    jobsLabel_->setBuddy(jobs_);
    jobRow->addWidget(jobs_);
    cancel_ = button("modulesCancel", jobRow);
    layout->addLayout(jobRow);

    // Delete removes the selected modules (Ctrl+A selects all: the table's own).
    table_->installEventFilter(this);
    // A change of selection enables and disables the buttons that act on selected rows.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });

    connect(add_, &QPushButton::clicked, this, [this] {
        // The dialog does not block and deletes itself on close; the add runs when a value is
        // chosen, and a failed parse shows its reason in the summary.
        auto* ask = new QInputDialog(this);
        ask->setObjectName(QStringLiteral("modulesAddDialog"));
        ask->setAttribute(Qt::WA_DeleteOnClose);
        ask->setWindowTitle(ModulesText("add.title"));
        ask->setLabelText(ModulesText("add.prompt"));
        ask->setInputMode(QInputDialog::TextInput);
        connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& text) {
            QString why;
            if (!addByText(text, &why)) say(why);
        });
        ask->open();
    });
    connect(openList_, &QPushButton::clicked, this, [this] {
        openFileDialog(false, ModulesText("hosts.filter"), [this](const QString& path) {
            QString why;
            if (!openHostsFile(path, &why)) say(ModulesText("bad-file").arg(path, why));
        });
    });
    // The note tells how many modules were added, which is 0 when all were listed already.
    connect(fromSearch_, &QPushButton::clicked, this, [this] { say(ModulesText("added").arg(addFromSearch())); });
    connect(fromScan_, &QPushButton::clicked, this, [this] { say(ModulesText("added").arg(addFromScan())); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(exportList_, &QPushButton::clicked, this, [this] {
        openFileDialog(true, ModulesText("csv.filter"), [this](const QString& path) {
            QString why;
            say(exportList(path, &why) ? ModulesText("saved").arg(path) : ModulesText("bad-file").arg(path, why));
        });
    });
    connect(readVersions_, &QPushButton::clicked, this, [this] { readVersions(); });
    connect(setClocks_, &QPushButton::clicked, this, [this] { setClocks(); });
    connect(restart_, &QPushButton::clicked, this, [this] { askRestart(); });
    connect(applyFile_, &QPushButton::clicked, this, [this] {
        openFileDialog(false, ModulesText("file.filter"), [this](const QString& path) {
            QString why;
            if (!applyFile(path, &why)) say(ModulesText("bad-file").arg(path, why));
        });
    });
    connect(exportReport_, &QPushButton::clicked, this, [this] {
        openFileDialog(true, ModulesText("csv.filter"), [this](const QString& path) {
            QString why;
            say(exportReport(path, &why) ? ModulesText("saved").arg(path) : ModulesText("bad-file").arg(path, why));
        });
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelJob(); });
    connect(setAddress_, &QPushButton::clicked, this, [this] { askSetAddress(); });
    connect(sweep_, &QPushButton::clicked, this, [this] { openSweep(); });
    connect(fwUpgrade_, &QPushButton::clicked, this, [this] { chooseFirmware(); });
}

void TModulesPage::retranslate() {
    group_->setTitle(ModulesText("group"));
    add_->setText(ModulesText("add"));
    openList_->setText(ModulesText("open-list"));
    fromSearch_->setText(ModulesText("from-search"));
    fromScan_->setText(ModulesText("from-scan"));
    remove_->setText(ModulesText("remove"));
    remove_->setToolTip(QKeySequence(QKeySequence::Delete).toString(QKeySequence::NativeText));
    exportList_->setText(ModulesText("export-list"));
    readVersions_->setText(ModulesText("read-versions"));
    setClocks_->setText(ModulesText("set-clocks"));
    restart_->setText(ModulesText("restart"));
    applyFile_->setText(ModulesText("apply-file"));
    exportReport_->setText(ModulesText("export-report"));
    cancel_->setText(ModulesText("cancel"));
    setAddress_->setText(ModulesText("set-address"));
    sweep_->setText(ModulesText("sweep"));
    fwUpgrade_->setText(ModulesText("fw-upgrade"));
    jobsLabel_->setText(ModulesText("jobs"));
    model_->setHorizontalHeaderLabels({ModulesText("col.address"), ModulesText("col.mac"), ModulesText("col.name"),
                                       ModulesText("col.model"), ModulesText("col.firmware"), ModulesText("col.result"),
                                       ModulesText("col.time")});
    renderAll();
    fitColumns();
    summary_->setText(summary());
}

// Delete on the table removes the selected rows unless a job runs, and the key is consumed either
// way, so the table never handles it.
bool TModulesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        if (!isRunning()) removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TModulesPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours come from the palette: a new one draws the rows again.
    if (event->type() == QEvent::PaletteChange && model_) renderAll();
}

// The port callback is read each time modules are added, so the port in effect then is used.
void TModulesPage::setSearchList(QStandardItemModel* list, std::function<quint16()> tcpPort) {
    searchList_ = list;
    tcpPort_ = std::move(tcpPort);
    updateButtons();
}

// The serial-port callback also enables the sweep, which needs a line.
void TModulesPage::setScanList(QStandardItemModel* list, std::function<QString()> serialPort) {
    scanList_ = list;
    serialPort_ = std::move(serialPort);
    updateButtons();
}

// ---- the list ------------------------------------------------------------------

int TModulesPage::addTargets(const QList<TJobTarget>& targets) {
    // Each target is skipped if sameModule matches a row already listed, including one added
    // earlier in the same call. A new row carries the target's MAC and model stamped with the
    // current time.
    int added = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (const TJobTarget& t : targets) {
        bool listed = false;
        for (const TModuleRow& r : rows_) listed = listed || r.Target.sameModule(t);
        if (listed) continue;
        TModuleRow r;
        r.Target = t;
        if (!t.Mac.isEmpty()) r.Mac = {MacText(t.Mac), now};
        if (t.Model) r.Model = {ProductName(t.Model), now};
        rows_.append(r);
        // An empty row goes into the model first, so render's item() can create the cells in it.
        model_->appendRow(QList<QStandardItem*>());
        render(int(rows_.size()) - 1);
        ++added;
    }
    // The columns are refitted only when something was added.
    if (added) fitColumns();
    updateButtons();
    return added;
}

int TModulesPage::addFromSearch() {
    if (!searchList_) return 0;
    // The search list's columns: IP, name, MAC, id.
    QList<TJobTarget> targets;
    QStringList names;
    // Without a callback the port is 28899.
    const quint16 port = tcpPort_ ? tcpPort_() : quint16(28899);
    for (int i = 0; i < searchList_->rowCount(); ++i) {
        const QString ip = searchList_->index(i, 0).data().toString();
        if (ip.isEmpty()) continue;
        bool ok = false;
        const int id = searchList_->index(i, 3).data().toString().toInt(&ok);
        // The id comes from the fourth column when it is a number from 1 to 253, otherwise it is
        // 1; for example, "17" gives 17, and "0" or "" gives 1.
        TJobTarget t = TJobTarget::tcp(ip, port, ok && id >= 1 && id <= 253 ? id : 1);
        t.Mac = searchList_->index(i, 2).data().toString();
        targets << t;
        names << searchList_->index(i, 1).data().toString();
    }
    return addNamedTargets(targets, names);
}

int TModulesPage::addFromScan() {
    if (!scanList_) return 0;
    // Serial targets need a line name, so without one nothing is added.
    const QString line = serialPort_ ? serialPort_() : QString();
    if (line.isEmpty()) return 0;
    QList<TJobTarget> targets;
    QStringList names;
    for (int i = 0; i < scanList_->rowCount(); ++i) {
        bool ok = false;
        const int id = scanList_->index(i, 0).data().toString().toInt(&ok);
        // Rows without an id from 1 to 253 are skipped, unlike the search, which uses 1 instead.
        if (!ok || id < 1 || id > 253) continue;
        targets << TJobTarget::serial(line, id);
        names << scanList_->index(i, 1).data().toString();
    }
    return addNamedTargets(targets, names);
}

// names runs parallel to targets. Only rows this call added, at index before or later, are named,
// and only with a non-empty name; modules already listed keep their name.
int TModulesPage::addNamedTargets(const QList<TJobTarget>& targets, const QStringList& names) {
    const int before = rowCount();
    const int added = addTargets(targets);
    // What the search or the scan told of each module is its name as of then.
    const QDateTime now = QDateTime::currentDateTime();
    // Duplicates skipped by addTargets break the index match, so each new row is matched against
    // every target instead of by position.
    for (int i = before; i < rowCount(); ++i)
        for (int k = 0; k < targets.size(); ++k)
            if (targets[k].sameModule(rows_[i].Target) && !names[k].isEmpty()) {
                rows_[i].Name = {names[k], now};
                render(i);
            }
    return added;
}

bool TModulesPage::openHostsFile(const QString& path, QString* error) {
    // Any error from the file fails the open with nothing added; otherwise the note tells how many
    // were new.
    const TTargetList list = ReadHostsFile(path, tcpPort_ ? tcpPort_() : quint16(28899));
    if (!list.Error.isEmpty()) {
        if (error) *error = list.Error;
        return false;
    }
    say(ModulesText("added").arg(addTargets(list.Targets)));
    return true;
}

bool TModulesPage::addByText(const QString& text, QString* error) {
    const TTargetList list = ParseHostsText(text, tcpPort_ ? tcpPort_() : quint16(28899));
    // Text that parses but names no module fails too, with the prompt text as its reason.
    if (!list.Error.isEmpty() || list.Targets.isEmpty()) {
        if (error) *error = list.Error.isEmpty() ? ModulesText("add.prompt") : list.Error;
        return false;
    }
    addTargets(list.Targets);
    return true;
}

// Sorted ascending, so removeSelected can go from the end.
QList<int> TModulesPage::selectedRows() const {
    QList<int> out;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) out << i.row();
    std::sort(out.begin(), out.end());
    return out;
}

// Replaces the selection with the given rows, whole rows each.
void TModulesPage::selectRows(const QList<int>& rows) {
    table_->clearSelection();
    for (int r : rows)
        table_->selectionModel()->select(model_->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TModulesPage::removeSelected() {
    if (isRunning()) return;
    const QList<int> rows = selectedRows();
    // Removing from the highest index down keeps the lower indices valid, and rows_ and model_
    // lose the same row, so row i stays row i in both.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        rows_.removeAt(*it);
        model_->removeRow(*it);
    }
    updateButtons();
}

// ---- drawing -------------------------------------------------------------------

void TModulesPage::render(int i) {
    // Cells are created on first use, so this works on a freshly appended empty row as well as on
    // a full one.
    const TModuleRow& r = rows_[i];
    const QPalette pal = table_->palette();
    auto item = [this, i](int col) {
        QStandardItem* it = model_->item(i, col);
        if (!it) {
            it = new QStandardItem;
            model_->setItem(i, col, it);
        }
        return it;
    };
    item(ColAddress)->setText(r.Target.label());
    item(ColAddress)->setToolTip(r.Target.label());
    // A value not read in the module's last run is the older one: grey, with
    // its time.
    auto value = [&](int col, const TModuleValue& v) {
        QStandardItem* it = item(col);
        // A value is stale when it has text, the row has run, and the value is older than LastRun.
        // For example, firmware read at 10:00 and a run at 11:00 that did not renew it shows "1.2
        // · 10:00" in grey italics.
        const bool stale = !v.Text.isEmpty() && r.LastRun.isValid() && v.At < r.LastRun;
        it->setText(stale ? QStringLiteral("%1 · %2").arg(v.Text, shortTime(v.At)) : v.Text);
        it->setToolTip(v.Text.isEmpty() ? QString() : ModulesText("as-of").arg(v.At.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        QFont f = table_->font();
        f.setItalic(stale);
        it->setFont(f);
        it->setData(stale ? QVariant(StaleColor(pal)) : QVariant(), Qt::ForegroundRole);
        // User role +1 carries the stale flag in the model.
        it->setData(stale, Qt::UserRole + 1);
    };
    value(ColMac, r.Mac);
    value(ColName, r.Name);
    value(ColModel, r.Model);
    value(ColFirmware, r.Firmware);

    QStandardItem* result = item(ColResult);
    QStandardItem* time = item(ColTime);
    switch (r.Now) {
        case TModuleRow::State::Waiting:
            result->setText(ModulesText("waiting"));
            result->setData(QVariant(), Qt::ForegroundRole);
            result->setToolTip(QString());
            break;
        case TModuleRow::State::Running: {
            // A running row shows its percent, with its step name when it has one, and any note
            // after a dash.
            QString text = r.Step.isEmpty() ? ModulesText("running").arg(r.Percent)
                                             : ModulesText("running-step").arg(r.Step).arg(r.Percent);
            if (!r.Note.isEmpty()) text += QStringLiteral(" — ") + r.Note;
            result->setText(text);
            result->setData(QVariant(), Qt::ForegroundRole);
            result->setToolTip(text);
            break;
        }
        case TModuleRow::State::Idle:
            // An idle row with an outcome shows the outcome and its reason in the outcome's
            // colour. The tooltip names the operation through the "op." text of the operation key;
            // an idle row without an outcome is empty.
            if (r.Outcome) {
                const QString op = ModulesText(("op." + r.Operation.toLatin1()).constData());
                result->setText(ModulesOutcomeText(*r.Outcome) +
                                (r.Reason.isEmpty() ? QString() : QStringLiteral(" — ") + r.Reason));
                result->setData(OutcomeColor(*r.Outcome, pal), Qt::ForegroundRole);
                result->setToolTip(QStringLiteral("%1: %2").arg(op, result->text()));
            } else {
                result->setText(QString());
                result->setToolTip(QString());
            }
            break;
    }
    // User role +1 of the result cell carries the outcome word, empty when there is none.
    result->setData(r.Outcome ? JobOutcomeWord(*r.Outcome) : QString(), Qt::UserRole + 1);
    time->setText(timeText(r.ResultAt));
    time->setToolTip(r.ResultAt.isValid() ? r.ResultAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString());
}

void TModulesPage::fitColumns() {
    // The values take what they need up to a share of the width; the result
    // takes the rest (its whole text is in its tooltip).
    const int cap = std::max(80, table_->viewport()->width() / 7);
    for (int c : {ColAddress, ColMac, ColName, ColModel, ColFirmware, ColTime}) {
        table_->resizeColumnToContents(c);
        // Address and time are never capped.
        if (c != ColAddress && c != ColTime && table_->columnWidth(c) > cap) table_->setColumnWidth(c, cap);
    }
}

void TModulesPage::renderAll() {
    for (int i = 0; i < rowCount(); ++i) render(i);
}

void TModulesPage::updateButtons() {
    const bool running = isRunning();
    const bool selected = !selectedRows().isEmpty();
    for (QPushButton* b : {readVersions_, setClocks_, restart_, applyFile_, fwUpgrade_}) b->setEnabled(!running && selected);
    remove_->setEnabled(!running && selected);
    for (QPushButton* b : {add_, openList_}) b->setEnabled(!running);
    fromSearch_->setEnabled(!running && searchList_);
    fromScan_->setEnabled(!running && scanList_);
    sweep_->setEnabled(!running && serialPort_);
    exportList_->setEnabled(rowCount() > 0);
    exportReport_->setEnabled(!lastReport_.Results.isEmpty());
    // Only a runner job not yet cancelled can be cancelled; the address change has no Cancel.
    cancel_->setEnabled(running && runner_ && runner_->isRunning() && !runner_->isCancelled());
    const QList<int> sel = selectedRows();
    // Set address needs exactly one selected row, and it must be on a serial line.
    setAddress_->setEnabled(!running && sel.size() == 1 && !rows_[sel.first()].Target.isTcp());
    jobs_->setEnabled(!running);
}

// The note stays in the summary until the next job clears it.
void TModulesPage::say(const QString& text) {
    lastNote_ = text;
    summary_->setText(summary());
}

// While running it shows the operation, the modules done and the total; after a job, the operation
// and the summary of the last report; with no rows, the empty text. Any note follows after a
// separator.
QString TModulesPage::summary() const {
    QString s;
    if (isRunning()) {
        s = ModulesText("running-op")
                .arg(ModulesText(("op." + jobOp_.toLatin1()).constData()))
                .arg(runner_->done())
                .arg(runner_->report().Results.size());
    } else if (!lastReport_.Results.isEmpty()) {
        s = ModulesText(("op." + lastReport_.Operation.toLatin1()).constData()) + QStringLiteral(": ") +
            ModulesSummaryText(lastReport_);
    } else if (rows_.isEmpty()) {
        s = ModulesText("empty");
    }
    if (!lastNote_.isEmpty()) s += (s.isEmpty() ? QString() : QStringLiteral(" · ")) + lastNote_;
    return s;
}

// ---- jobs ----------------------------------------------------------------------

bool TModulesPage::isRunning() const { return (runner_ && runner_->isRunning()) || addressTask_.isRunning(); }

// The port may be empty. Each module found is added if new, named, and given the setting it was
// found at as its reason. The dialog deletes itself on close.
TSweepDialog* TModulesPage::openSweep() {
    const QString port = serialPort_ ? serialPort_() : QString();
    auto* d = new TSweepDialog(port, currentLinkOptions().DefaultModel, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &TSweepDialog::moduleFound, this,
            [this](const TJobTarget& t, const QString& name, const QString& setting) {
                const int before = rowCount();
                // A module already listed changes nothing.
                if (addTargets({t}) == 0) return;
                TModuleRow& r = rows_[before];
                const QDateTime now = QDateTime::currentDateTime();
                if (!name.isEmpty()) r.Name = {name, now};
                r.Reason = ModulesText("found-at").arg(setting);
                render(before);
            });
    d->open();
    return d;
}

void TModulesPage::askSetAddress() {
    const QList<int> rows = selectedRows();
    // The row is captured by index when asked; setAddress checks it again when the answer comes.
    if (isRunning() || rows.size() != 1 || rows_[rows.first()].Target.isTcp()) return;
    const int row = rows.first();
    auto* ask = new QInputDialog(this);
    ask->setObjectName(QStringLiteral("modulesSetAddressDialog"));
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(ModulesText("set-address.title"));
    ask->setLabelText(ModulesText("set-address.prompt").arg(rows_[row].Target.label()));
    ask->setInputMode(QInputDialog::IntInput);
    // From 1 to 253, starting at the module's current id.
    ask->setIntRange(1, 253);
    ask->setIntValue(rows_[row].Target.DeviceId);
    connect(ask, &QInputDialog::intValueSelected, this, [this, row](int id) { setAddress(row, id); });
    ask->open();
}

// The row shows as running at 0 percent, with LastRun now, so values not renewed show as stale.
void TModulesPage::setAddress(int row, int newId) {
    if (isRunning() || row < 0 || row >= rowCount() || rows_[row].Target.isTcp()) return;
    lastNote_.clear();
    rows_[row].LastRun = QDateTime::currentDateTime();
    rows_[row].Now = TModuleRow::State::Running;
    rows_[row].Percent = 0;
    render(row);
    // A session of its own, separate from the main window's.
    addressSession_ = std::make_unique<TDeviceSession>();
    const TJobTarget target = rows_[row].Target;
    // A captureless lambda with every value passed as a parameter: a coroutine's parameters live
    // in its frame, but a lambda's captures would die with the temporary lambda object.
    addressTask_ = [](TModulesPage* self, TDeviceSession* session, int row, TJobTarget target, int newId,
                      TModuleLinkOptions link) -> TTask<> {
        TJobResult r;
        r.Operation = QStringLiteral("set-address");
        const QString why = co_await OpenModuleSession(*session, target, link);
        if (!why.isEmpty()) {
            r.Outcome = TJobOutcome::Unreachable;
            r.Reason = why;
        } else {
            const TSetAddressResult a = co_await SetModuleAddress(*session, newId);
            switch (a.Status) {
                case TSetAddressStatus::Confirmed:
                    r.Outcome = TJobOutcome::Ok;
                    r.Reason = QStringLiteral("address %1 -> %2").arg(a.OldId).arg(a.NewId);
                    // Only a confirmed change updates the row's id, so later jobs reach the new
                    // address.
                    self->rows_[row].Target.DeviceId = newId;
                    break;
                case TSetAddressStatus::Refused:
                    r.Outcome = TJobOutcome::Refused;
                    r.Reason = QStringLiteral("exception %1").arg(a.ExceptionCode);
                    break;
                case TSetAddressStatus::NoAnswer:
                    r.Outcome = TJobOutcome::Unreachable;
                    r.Reason = QStringLiteral("the module did not answer");
                    break;
                case TSetAddressStatus::NotConfirmed:
                    r.Outcome = TJobOutcome::Failed;
                    r.Reason = QStringLiteral("not confirmed at %1: %2").arg(newId).arg(a.Why);
                    break;
            }
        }
        r.Ended = QDateTime::currentDateTime();
        // The result goes to the row index captured at the start.
        self->takeResult(row, r);
    }(this, addressSession_.get(), row, target, newId, currentLinkOptions());
    // The task and its session are reset on the next turn of the event loop, not inside this
    // callback, which the task itself runs.
    addressTask_.start([this] {
        // The port is let go once the task's frame is gone.
        QTimer::singleShot(0, this, [this] {
            addressTask_ = TTask<>();
            addressSession_.reset();
            updateButtons();
            summary_->setText(summary());
            emit jobFinished();
        });
    });
    updateButtons();
}

void TModulesPage::setJobs(int n) { jobs_->setValue(n); }

// Without a callback the default options are used.
TModuleLinkOptions TModulesPage::currentLinkOptions() const {
    return linkOptions_ ? linkOptions_() : TModuleLinkOptions{};
}

// Each module may take up to 120 s. Each task's differences go to jobDiffs_ at its index when it
// finishes; then runs after the job unless it was cancelled.
void TModulesPage::startJob(TModuleOp op, const QList<int>& rows, TModuleOpOptions options, std::function<void()> then) {
    TJobOptions jo;
    jo.Jobs = jobs_->value();
    jo.ModuleTimeoutMs = 120000;
    options.Op = op;
    startRunner(ModuleOpWord(op), rows, jo, [this, options](int index, const TJobTarget& t) -> std::unique_ptr<TJobTask> {
        auto task = std::make_unique<TModuleOpTask>(t, options);
        TModuleOpTask* raw = task.get();
        connect(raw, &TJobTask::finished, this, [this, raw, index] {
            // The index is checked against jobDiffs_, which was sized to the rows when the job
            // started.
            if (index < jobDiffs_.size()) jobDiffs_[index] = raw->differences();
        });
        return task;
    }, std::move(then));
}

void TModulesPage::startRunner(const QString& operation, const QList<int>& rows, TJobOptions jo, TJobTaskFactory factory,
                               std::function<void()> then) {
    // An empty selection gives a note, and a job already running is left without one.
    if (isRunning() || rows.isEmpty()) {
        if (rows.isEmpty()) say(ModulesText("nothing-selected"));
        return;
    }
    lastNote_.clear();
    // The runner of the last job goes once its own signal has returned.
    if (runner_) runner_.release()->deleteLater();
    jo.Operation = operation;
    runner_ = std::make_unique<TJobRunner>(jo);
    jobOp_ = operation;
    jobRows_ = rows;
    // One empty difference list per row, filled as tasks finish.
    jobDiffs_ = QList<QList<TConfigDifference>>(rows.size());
    QList<TJobTarget> targets;
    const QDateTime now = QDateTime::currentDateTime();
    // Every row is set waiting with LastRun now, so any value this run does not renew shows as
    // stale.
    for (int i : rows) {
        targets << rows_[i].Target;
        rows_[i].LastRun = now;
        rows_[i].Now = TModuleRow::State::Waiting;
        rows_[i].Percent = 0;
        rows_[i].Step.clear();
        rows_[i].Note.clear();
        render(i);
    }
    // The runner's index is the position in targets, mapped to the table row through jobRows_;
    // removing rows is blocked while a job runs, so the mapping holds.
    connect(runner_.get(), &TJobRunner::moduleStarted, this, [this](int index, int) {
        TModuleRow& r = rows_[jobRows_[index]];
        r.Now = TModuleRow::State::Running;
        r.Percent = 0;
        r.Step.clear();
        render(jobRows_[index]);
    });
    connect(runner_.get(), &TJobRunner::moduleProgress, this, [this](int index, int percent, const QString& step) {
        TModuleRow& r = rows_[jobRows_[index]];
        r.Percent = percent;
        r.Step = step;
        render(jobRows_[index]);
    });
    connect(runner_.get(), &TJobRunner::moduleFinished, this, [this](int index, const TJobResult& result) {
        takeResult(jobRows_[index], result);
        summary_->setText(summary());
    });
    // The report is stored, merged into a comparison when this is a restore, applied to rows still
    // not idle, and then runs the follow-up.
    connect(runner_.get(), &TJobRunner::finished, this, [this, then] {
        lastReport_ = runner_->report();
        if (mergeInto_) {
            // The restore after a comparison: one report of the whole apply,
            // the comparison's rows replaced by the restore's.
            TJobReport merged = *mergeInto_;
            for (int k = 0; k < jobRows_.size(); ++k)
                if (const int p = int(mergeRows_.indexOf(jobRows_[k])); p >= 0 && p < merged.Results.size())
                    merged.Results[p] = lastReport_.Results[k];
            merged.Operation = lastReport_.Operation;
            merged.Ended = lastReport_.Ended;
            lastReport_ = merged;
            mergeInto_.reset();
        }
        // A module never started (cancelled before its turn) ends skipped too.
        for (int k = 0; k < jobRows_.size(); ++k)
            if (rows_[jobRows_[k]].Now != TModuleRow::State::Idle) takeResult(jobRows_[k], lastReport_.Results[k]);
        fitColumns();
        updateButtons();
        summary_->setText(summary());
        // The follow-up, such as the difference dialog after a comparison, is skipped when the job
        // was cancelled.
        if (then && !runner_->isCancelled()) then();
        emit jobFinished();
    });
    runner_->start(targets, std::move(factory));
    updateButtons();
    summary_->setText(summary());
}

void TModulesPage::takeResult(int i, const TJobResult& result) {
    TModuleRow& r = rows_[i];
    // A result without an end time is stamped with the current time.
    const QDateTime at = result.Ended.isValid() ? result.Ended : QDateTime::currentDateTime();
    r.Now = TModuleRow::State::Idle;
    r.Step.clear();
    r.Note.clear();
    r.Outcome = result.Outcome;
    r.Operation = result.Operation;
    r.Reason = result.Reason;
    r.ResultAt = at;
    // Only what the module told in this run is taken; a failure keeps the
    // older values, which then show as stale.
    if (!result.Mac.isEmpty() && result.Outcome != TJobOutcome::Unreachable && result.Mac != r.Target.Mac)
        r.Mac = {result.Mac, at};
    else if (!result.Mac.isEmpty() && result.Outcome == TJobOutcome::Ok)
        r.Mac = {result.Mac, at};
    // Name and firmware are taken whenever they are given, and the model only when the module was
    // reached.
    if (!result.Name.isEmpty()) r.Name = {result.Name, at};
    if (!result.ModelName.isEmpty() && result.Outcome != TJobOutcome::Unreachable) r.Model = {result.ModelName, at};
    if (!result.Firmware.isEmpty()) r.Firmware = {result.Firmware, at};
    render(i);
}

void TModulesPage::readVersions() { startJob(TModuleOp::Identity, selectedRows(), TModuleOpOptions{TModuleOp::Identity, currentLinkOptions()}); }

// The clock time given is passed to every module's task.
void TModulesPage::setClocks(const QDateTime& when) {
    TModuleOpOptions o{TModuleOp::SetClock, currentLinkOptions()};
    o.ClockTime = when;
    startJob(TModuleOp::SetClock, selectedRows(), o);
}

// The question does not block and defaults to No; the rows asked about are selected again on Yes,
// so the restart acts on them even if the selection changed meanwhile.
void TModulesPage::askRestart() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || isRunning()) return;
    auto* box = new QMessageBox(QMessageBox::Question, ModulesText("op.restart"),
                                ModulesText("restart.ask").arg(rows.size()), QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("modulesRestartAsk"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, rows](int answer) {
        if (answer != QMessageBox::Yes) return;
        selectRows(rows);
        restartSelected();
    });
    box->open();
}

void TModulesPage::restartSelected() {
    startJob(TModuleOp::Restart, selectedRows(), TModuleOpOptions{TModuleOp::Restart, currentLinkOptions()});
}

// A file that does not load fails with its error; no selection returns true with a note, and
// otherwise a comparison job runs and leads to the difference dialog.
bool TModulesPage::applyFile(const QString& path, QString* error) {
    if (isRunning()) return false;
    const TConfigLoad load = LoadConfigFile(path);
    if (!load.File) {
        if (error) *error = load.Error;
        return false;
    }
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        say(ModulesText("nothing-selected"));
        return true;
    }
    // The loaded file is kept for the restore chosen in the dialog.
    applying_ = *load.File;
    TModuleOpOptions o{TModuleOp::Diff, currentLinkOptions()};
    // The file names the model and the transducers its values are for.
    o.Link.DefaultModel = load.File->Model;
    o.Link.DefaultSensors = SensorLetters(load.File->Sensors);
    o.File = *load.File;
    startJob(TModuleOp::Diff, rows, o, [this, path, rows] { showDifferences(path, rows); });
    return true;
}

// Position k in rows is position k in lastReport_ and jobDiffs_, as startRunner built them.
void TModulesPage::showDifferences(const QString& path, const QList<int>& rows) {
    // The modules that answered and differ; the others keep their result.
    QList<int> differing;
    QList<QPair<int, TConfigDifference>> lines;
    for (int k = 0; k < rows.size(); ++k) {
        // Only modules that answered Ok with at least one difference are offered; value() gives a
        // default for a position past the end.
        if (lastReport_.Results.value(k).Outcome != TJobOutcome::Ok || jobDiffs_.value(k).isEmpty()) continue;
        differing << rows[k];
        for (const TConfigDifference& d : jobDiffs_[k]) lines.append({rows[k], d});
    }
    if (differing.isEmpty()) {
        say(ModulesText("diff.none").arg(QFileInfo(path).fileName()));
        return;
    }
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("modulesDiffDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(ModulesText("diff.title"));
    auto* v = new QVBoxLayout(dlg);
    auto* head = new QLabel(ModulesText("diff.head").arg(differing.size()).arg(QFileInfo(path).fileName()), dlg);
    head->setWordWrap(true);
    v->addWidget(head);
    auto* t = new QTableWidget(int(lines.size()), 5, dlg);
    t->setObjectName(QStringLiteral("modulesDiffTable"));
    t->setHorizontalHeaderLabels({ModulesText("diff.module"), ModulesText("diff.section"), ModulesText("diff.row"),
                                  ModulesText("diff.file"), ModulesText("diff.now")});
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < lines.size(); ++i) {
        const auto& [row, d] = lines[i];
        // Row differences show the row's id from RowIdOf, and the other parts show their key as it
        // is.
        const QString key = d.Part == TConfigDifference::Section::Row ? RowIdOf(d.Key) : d.Key;
        const QStringList cells = {rows_[row].Target.label(), SectionWord(d.Part), key, d.Left, d.Right};
        for (int c = 0; c < cells.size(); ++c) t->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(t, 1);
    auto* buttons = new QDialogButtonBox(dlg);
    QPushButton* write = buttons->addButton(ModulesText("diff.write"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("modulesDiffWrite"));
    buttons->addButton(ModulesText("cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("modulesDiffCancel"));
    connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    v->addWidget(buttons);
    dlg->resize(680, 360);
    // Write restores only the differing rows, remembering the comparison's report and rows so the
    // end of the job merges both into one report.
    connect(dlg, &QDialog::accepted, this, [this, differing, rows] {
        if (!applying_) return;
        mergeInto_ = lastReport_;
        mergeRows_ = rows;
        TModuleOpOptions o{TModuleOp::Restore, currentLinkOptions()};
        o.Link.DefaultModel = applying_->Model;
        o.Link.DefaultSensors = SensorLetters(applying_->Sensors);
        o.File = *applying_;
        startJob(TModuleOp::Restore, differing, o);
        // A job that did not start leaves no merge waiting for a later job.
        if (!isRunning()) mergeInto_.reset();
    });
    diffDialog_ = dlg;
    // Window-modal, and not waited for: the answer comes as a signal.
    dlg->open();
}

void TModulesPage::cancelJob() {
    if (!isRunning()) return;
    // The runner stops the job's modules; the rows of a firmware upgrade under way get a note
    // instead.
    runner_->cancel();
    // A firmware upgrade under way is not broken off: its row says so.
    if (jobOp_ == QLatin1String("fw-net"))
        for (int i : jobRows_)
            if (rows_[i].Now == TModuleRow::State::Running) {
                rows_[i].Note = ModulesText("fw.cancelled");
                render(i);
            }
    updateButtons();
}

// ---- firmware upgrade -------------------------------------------------------

void TModulesPage::chooseFirmware() {
    // Nothing happens with no selection or while a job runs.
    if (isRunning() || selectedRows().isEmpty()) return;
    openFileDialog(false, ModulesText("fw.filter"), [this](const QString& path) { askFwUpgrade(path); });
}

QMessageBox* TModulesPage::askFwUpgrade(const QString& path) {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || isRunning()) {
        if (rows.isEmpty()) say(ModulesText("nothing-selected"));
        return nullptr;
    }
    // The file is checked before the question is asked.
    if (const QString why = FwNetFileRefusal(path); !why.isEmpty()) {
        say(ModulesText("bad-file").arg(path, why));
        return nullptr;
    }
    auto* box = new QMessageBox(QMessageBox::Question, ModulesText("op.fw-net"),
                                ModulesText("fw.ask").arg(rows.size()).arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("modulesFwAsk"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, rows, path](int answer) {
        if (answer == QMessageBox::Yes) upgradeFirmware(path, rows);
    });
    box->open();
    return box;
}

bool TModulesPage::upgradeFirmware(const QString& path, QList<int> rows, QString* error) {
    if (isRunning()) return false;
    // With no rows given, the current selection is used.
    if (rows.isEmpty()) rows = selectedRows();
    // One file for every module, checked once before any module is touched.
    if (const QString why = FwNetFileRefusal(path); !why.isEmpty()) {
        if (error) *error = why;
        say(ModulesText("bad-file").arg(path, why));
        return false;
    }
    TJobOptions jo;
    // One upgrade server on this computer's ports: one module at a time, and
    // an upgrade under way is let finish (the three waits and the transfer).
    jo.Jobs = 1;
    // Up to 600 s per module, and a cancel waits the same time for a module already under way.
    jo.ModuleTimeoutMs = 600000;
    jo.CancelGraceMs = jo.ModuleTimeoutMs;
    // The ports are copied into the factory, so a later change to fwUpPorts_ does not reach this
    // job.
    const TFwUpPorts ports = fwUpPorts_;
    startRunner(QStringLiteral("fw-net"), rows, jo, [path, ports](int, const TJobTarget& t) -> std::unique_ptr<TJobTask> {
        if (!t.isTcp()) return nullptr;  // a module on a serial line has no network boot loader to reach
        TFwNetOptions o;
        o.File = path;
        o.Mac = t.Mac;
        o.DevIp = t.Host;
        o.Ports = ports;
        return std::make_unique<TFwNetTask>(o);
    });
    // The firewall note follows only when the job started.
    if (isRunning() && IsFirewallOn()) say(FirewallOnText());
    return true;
}

// A header line and one line per row, each field quoted as needed, with CRLF line ends, saved as
// UTF-8 through saveBytes.
bool TModulesPage::exportList(const QString& path, QString* error) const {
    QStringList lines;
    lines << QStringLiteral("target,host,port,line,id,mac,name,model,firmware,result,reason,time");
    for (const TModuleRow& r : rows_) {
        const QStringList f = {r.Target.label(),
                               r.Target.Host,
                               r.Target.isTcp() ? QString::number(r.Target.Port) : QString(),
                               r.Target.Line,
                               QString::number(r.Target.DeviceId),
                               r.Mac.Text,
                               r.Name.Text,
                               r.Model.Text,
                               r.Firmware.Text,
                               r.Outcome ? JobOutcomeWord(*r.Outcome) : QString(),
                               r.Reason,
                               r.ResultAt.isValid() ? r.ResultAt.toString(Qt::ISODate) : QString()};
        QStringList q;
        for (const QString& v : f) q << csvField(v);
        lines << q.join(QLatin1Char(','));
    }
    return saveBytes(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), error);
}

// The CSV of the last job's report, written through saveBytes.
bool TModulesPage::exportReport(const QString& path, QString* error) const {
    return saveBytes(path, JobReportCsv(lastReport_), error);
}

// The dialog is window-modal through open() and deletes itself on close. Saving allows a new file
// and adds .csv when no suffix is typed; then runs only when a file is chosen.
void TModulesPage::openFileDialog(bool save, const QString& filter, std::function<void(const QString&)> then) {
    auto* d = new QFileDialog(this);
    d->setObjectName(QStringLiteral("modulesFileDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setNameFilter(filter);
    d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) d->setDefaultSuffix(QStringLiteral("csv"));
    connect(d, &QFileDialog::fileSelected, this, [then](const QString& path) { then(path); });
    d->open();
}

}  // namespace kvtio
