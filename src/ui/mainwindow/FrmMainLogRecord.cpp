// The main window's log decode switch and its IO record: the switch shows
// each Modbus frame of the log in words (TLogDecoder); the record button
// writes one CSV row per poll of the IO (TIoRecorder, the engine's), with
// the file and its rows in the status bar.

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <functional>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include "app/AppSettings.h"
#include "device/IoRecorder.h"
#include "ui/grid/ParamGrid.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/LogDecoder.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/mainwindow/StatusPanel.h"

namespace kvtio {

namespace {

// The layout under root that holds w.
QBoxLayout* layoutHolding(QLayout* root, QWidget* w) {
    if (!root) return nullptr;
    if (root->indexOf(w) >= 0) return qobject_cast<QBoxLayout*>(root);
    for (int i = 0; i < root->count(); ++i)
        if (QBoxLayout* l = layoutHolding(root->itemAt(i)->layout(), w)) return l;
    return nullptr;
}

// Stops the recording when the window closes (the file is closed then, not
// when the window object goes).
class TCloseWatch : public QObject {
public:
    TCloseWatch(QObject* parent, std::function<void()> onClose) : QObject(parent), onClose_(std::move(onClose)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) onClose_();
        return false;
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

// ---- decoded frames in the log -------------------------------------------------

void TFrmMain::setUpLogDecode() {
    logDecoder_ = new TLogDecoder(session_.get(), cxRichEditLog_, this);
    // Rows by their captions in the grid, in the window's language.
    logDecoder_->setRowNamer([this](const QString& row) {
        QStringList captions;
        for (int e = 0; e < cxVerticalGridParams_->editorCount(row); ++e) {
            QString c = cxVerticalGridParams_->editorCaption(row, e).trimmed();
            while (c.endsWith(QLatin1Char(':')) || c.endsWith(QChar(0xFF1A))) c.chop(1);
            if (!c.isEmpty() && !captions.contains(c)) captions << c;
        }
        return captions.join(QStringLiteral(" / "));
    });
    actionLogDecode_ = new QAction(this);
    actionLogDecode_->setObjectName(QStringLiteral("actionLogDecode"));
    actionLogDecode_->setCheckable(true);
    connect(actionLogDecode_, &QAction::toggled, this, [this](bool on) { setLogDecode(on); });
    cxRichEditLog_->addContextAction(actionLogDecode_);
    // A small button in the filter row, beside the text to find.
    logDecodeButton_ = new QToolButton(cxGroupBoxLog_);
    logDecodeButton_->setObjectName(QStringLiteral("logDecodeButton"));
    logDecodeButton_->setDefaultAction(actionLogDecode_);
    logDecodeButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    logDecodeButton_->setAutoRaise(true);
    if (QBoxLayout* row = layoutHolding(cxGroupBoxLog_->layout(), logTextFilter_)) row->addWidget(logDecodeButton_);
    actionLogDecode_->setChecked(AppSettings().IniSys.SystemLogDecode());
}

void TFrmMain::setLogDecode(bool on) {
    if (actionLogDecode_->isChecked() != on) {
        actionLogDecode_->setChecked(on);  // comes back here through toggled
        return;
    }
    logDecoder_->setEnabled(on);
    AppSettings().IniSys.setSystemLogDecode(on);
}

bool TFrmMain::logDecode() const { return logDecoder_ && logDecoder_->isEnabled(); }

// ---- the IO record ---------------------------------------------------------------

void TFrmMain::setUpRecording() {
    recorder_ = new TIoRecorder(session_.get(), this);
    actionRecord_ = new QAction(RecordDotIcon(), StatusText("record"), this);
    actionRecord_->setObjectName(QStringLiteral("actionRecord"));
    actionRecord_->setCheckable(true);
    actionRecord_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    actionRecord_->setShortcutContext(Qt::WindowShortcut);
    addAction(actionRecord_);
    // The user's click (or the shortcut); the recorder's state sets the check.
    connect(actionRecord_, &QAction::triggered, this, [this](bool on) { recordExecute(on); });
    connect(recorder_, &TIoRecorder::recordingChanged, this, [this](bool on) { actionRecord_->setChecked(on); });
    connect(recorder_, &TIoRecorder::failed, this, [this](const QString& why) {
        showRecordProblem(StatusText("record.failed").arg(why));
    });
    // Beside the automatic refresh.
    const QList<QAction*> items = barOperate_->actions();
    for (int i = 0; i < items.size(); ++i) {
        if (barOperate_->widgetForAction(items[i]) != static_cast<QWidget*>(dxToggleSwitch1_)) continue;
        barOperate_->insertAction(i + 1 < items.size() ? items[i + 1] : nullptr, actionRecord_);
        break;
    }
    if (QWidget* button = barOperate_->widgetForAction(actionRecord_)) {
        button->setObjectName(QStringLiteral("dxBarLargeButtonRecord"));
        // The red dot alone (its words in the tooltip): the bar fits 1024 pixels.
        if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Closing the port, another operating mode or closing the window ends it.
    connect(ActionUartClose_, &QAction::triggered, this, [this] { stopRecording(); });
    connect(session_->link(), &TSessionLink::modeChanged, this, [this] { stopRecording(); });
    installEventFilter(new TCloseWatch(this, [this] { stopRecording(); }));
}

void TFrmMain::recordExecute(bool on) {
    if (!on) {
        stopRecording();
        return;
    }
    actionRecord_->setChecked(false);  // until a file records
    QString folder = AppSettings().IniSys.SystemRecordDir();
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::currentPath();
    const QString name =
        QStringLiteral("kvtio-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path =
        QFileDialog::getSaveFileName(this, StatusText("record.dialog"), QDir(folder).filePath(name), StatusText("record.filter"));
    if (path.isEmpty()) return;
    AppSettings().IniSys.setSystemRecordDir(QFileInfo(path).absolutePath());
    // The dialog has asked before replacing a file: a new record starts.
    if (QFileInfo::exists(path)) QFile::remove(path);
    startRecording(path);
}

bool TFrmMain::startRecording(const QString& path) {
    QString why;
    if (!recorder_->start(path, &why)) {
        actionRecord_->setChecked(false);
        showRecordProblem(StatusText("record.cannot").arg(why));
        return false;
    }
    return true;
}

void TFrmMain::stopRecording() {
    if (recorder_) recorder_->stop();
}

void TFrmMain::showRecordProblem(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, StatusText("record"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("recordProblemBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TFrmMain::retranslateLogRecord() {
    actionLogDecode_->setText(StatusText("log.decode.menu"));
    actionLogDecode_->setToolTip(StatusText("log.decode.tip"));
    logDecodeButton_->setText(StatusText("log.decode"));
    logDecodeButton_->setToolTip(StatusText("log.decode.tip"));
    actionRecord_->setText(StatusText("record"));
    actionRecord_->setToolTip(StatusText("record.tip"));
}

}  // namespace kvtio
