/*
 * The serial upgrade dialog joins its own serial transport to a TFwUpgrade: received bytes go to
 * the upgrade, the upgrade's write requests go out through the port, and its log lines, status
 * text and progress appear in the log pane and status bar. Execute lends the main link's line to
 * one modal run and restores it afterwards. The start button reads a typed path when needed, opens
 * the chosen port, gives the loader dialogue the port's read gap and starts. Closing the window or
 * losing the port stops the upgrade.
 */
#include "ui/upgrade/FrmFwUp.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "i18n/ResStrings.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/upgrade/RefillComboBox.h"
#include "util/Globals.h"

namespace kvtio {

namespace {

// The only rate the start button opens a port at, always with no parity, 8 data bits and 1 stop
// bit.
constexpr quint32 kUpgradeBaud = 115200;

// Shared by the file dialog and the browse button's tooltip, so the tooltip shows the same filter.
const QString kFileFilter = QStringLiteral("Bin File (*.bin);;All File (*.*)");

}  // namespace

TFrmFwUp::TFrmFwUp(QWidget* parent)
    : QDialog(parent), FComm(new TSerialTransport(this)), FUpgrade(new TFwUpgrade(this)) {
    setObjectName(QStringLiteral("FrmFwUp"));
    // Must come before the connections below, which use the log pane, status pane and progress bar
    // it creates.
    buildForm();

    // Every byte the port receives goes to the upgrade: the loader dialogue
    // cuts its text into blocks at the port's read interval, the XModem
    // sender takes each answer as it comes.
    FComm->CreatLogCtrl(cxRichEditLog);
    connect(FComm, &TByteTransport::bytesArrived, FUpgrade, &TFwUpgrade::bytesReceived);
    connect(FUpgrade, &TFwUpgrade::writeRequested, this,
            [this](const QByteArray& bytes) { FComm->write(bytes); });
    connect(FUpgrade, &TFwUpgrade::logLine, this, &TFrmFwUp::AddLog);
    connect(FUpgrade, &TFwUpgrade::statusChanged, this,
            [this](TeStatus, const QString& text) { RzStatusPane1->setText(text); });
    connect(FUpgrade, &TFwUpgrade::progressChanged, RzProgressStatus1, &QProgressBar::setValue);
    // A port that goes away during a transfer stops the upgrade and sets its state to sFail, so
    // the status does not stay on a running step.
    connect(FComm, &TByteTransport::lost, this, [this] {
        FUpgrade->stop();
        FUpgrade->SetStatus(sFail);
    });

    setWindowTitle(GetResString("resCptFwUpTitle"));
    cxLabelComNo->setText(GetResString("resCptFwcxLabelComNo"));
    cxLabelFirmPath->setText(GetResString("resCptFwcxLabelFirmPath"));
    cxButtonFwUp->setText(GetResString("resCptFwcxButtonFwUp"));
    // resSelect also serves later as the start button's refusal when no image is loaded.
    for (const char* line : {"resUpStep", "resSelect", "resPointButton", "resRstartReload"})
        AddLog(GetResString(line));
    SetStatus(GetResString("resStart"));
}

TFrmFwUp::~TFrmFwUp() {
    // Runs while FComm and FUpgrade still exist, so the transfer stops and the port closes before
    // the children are deleted.
    stopLink();
    // Nothing the upgrade or the link says reaches a window that is going away.
    disconnect(FUpgrade, nullptr, this, nullptr);
    disconnect(FComm, nullptr, this, nullptr);
}

void TFrmFwUp::buildForm() {
    cxLabelComNo = new QLabel(this);
    cxLabelComNo->setObjectName(QStringLiteral("cxLabelComNo"));
    cxComboBoxComNo = new TRefillComboBox(this);
    cxComboBoxComNo->setObjectName(QStringLiteral("cxComboBoxComNo"));
    // Called on every refill, so a port plugged in after the window opened appears on the next
    // press.
    cxComboBoxComNo->setSource([] { return ComPortNames(); });
    cxComboBoxComNo->setMinimumContentsLength(24);
    cxComboBoxComNo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cxComboBoxComNo->lineEdit()->setPlaceholderText(QStringLiteral("ttyUSB0"));
    cxLabelComNo->setBuddy(cxComboBoxComNo);

    cxLabelFirmPath = new QLabel(this);
    cxLabelFirmPath->setObjectName(QStringLiteral("cxLabelFirmPath"));
    cxButtonEditFile = new QLineEdit(this);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    cxButtonEditFile->setMinimumWidth(320);
    cxButtonEditFile->setClearButtonEnabled(true);
    cxLabelFirmPath->setBuddy(cxButtonEditFile);
    // The tooltip follows the path, so a long path cut off in the box can still be read.
    connect(cxButtonEditFile, &QLineEdit::textChanged, cxButtonEditFile, &QWidget::setToolTip);
    cxButtonEditFileBrowse = new QToolButton(this);
    cxButtonEditFileBrowse->setText(QStringLiteral("…"));
    cxButtonEditFileBrowse->setFocusPolicy(Qt::StrongFocus);
    cxButtonEditFileBrowse->setObjectName(QStringLiteral("cxButtonEditFileBrowse"));
    cxButtonEditFileBrowse->setToolTip(kFileFilter);
    connect(cxButtonEditFileBrowse, &QToolButton::clicked, this,
            &TFrmFwUp::cxButtonEditFilePropertiesButtonClick);

    cxButtonFwUp = new QPushButton(this);
    cxButtonFwUp->setObjectName(QStringLiteral("cxButtonFwUp"));
    // Enter anywhere in the dialog presses start.
    cxButtonFwUp->setDefault(true);
    cxButtonFwUp->setMinimumWidth(120);
    connect(cxButtonFwUp, &QPushButton::clicked, this, &TFrmFwUp::cxButtonFwUpClick);

    cxRichEditLog = new LogPaneWidget(this);
    cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
    cxRichEditLog->setMinimumSize(560, 260);

    RzStatusBar1 = new QStatusBar(this);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    RzStatusBar1->setSizeGripEnabled(false);
    RzStatusPane1 = new QLabel(this);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RzProgressStatus1 = new QProgressBar(this);
    RzProgressStatus1->setObjectName(QStringLiteral("RzProgressStatus1"));
    RzProgressStatus1->setRange(0, 100);
    RzProgressStatus1->setValue(0);
    RzProgressStatus1->setFormat(QStringLiteral("%p%"));
    RzProgressStatus1->setTextVisible(true);
    RzProgressStatus1->setMinimumWidth(200);
    RzStatusBar1->addWidget(RzStatusPane1, 1);
    RzStatusBar1->addPermanentWidget(RzProgressStatus1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(cxLabelComNo, 0, 0, Qt::AlignRight);
    grid->addWidget(cxComboBoxComNo, 0, 1, 1, 2);
    grid->addWidget(cxLabelFirmPath, 1, 0, Qt::AlignRight);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    fileRow->addWidget(cxButtonEditFile, 1);
    fileRow->addWidget(cxButtonEditFileBrowse);
    grid->addLayout(fileRow, 1, 1, 1, 2);
    grid->addWidget(cxButtonFwUp, 2, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    auto* top = new QVBoxLayout(this);
    // No bottom margin, so the status bar sits on the window's edge.
    top->setContentsMargins(12, 12, 12, 0);
    top->addLayout(grid);
    top->addWidget(cxRichEditLog, 1);
    top->addWidget(RzStatusBar1);

    setTabOrder(cxComboBoxComNo, cxButtonEditFile);
    setTabOrder(cxButtonEditFile, cxButtonEditFileBrowse);
    setTabOrder(cxButtonEditFileBrowse, cxButtonFwUp);
    setTabOrder(cxButtonFwUp, cxRichEditLog);
    cxComboBoxComNo->setFocus();
}

int TFrmFwUp::Execute(QWidget* parent, TSerialTransport* mainLink, const std::function<void()>& closeMainLink,
                      const std::function<void(TFrmFwUp&)>& beforeShow,
                      const std::function<void()>& reopenMainLink) {
    // The upgrade borrows the line only while its window is open.
    const bool wasOpen = mainLink && mainLink->isOpen();
    // Guarded so that a link deleted while the modal window runs is not touched when reopening.
    QPointer<TSerialTransport> link = mainLink;
    if (wasOpen) {
        if (closeMainLink)
            closeMainLink();
        else
            mainLink->close();
    }
    // Blocks and acknowledgements stay out of every log while the window is
    // open; traffic is on again afterwards, whatever happened.
    struct TrafficOff {
        TrafficOff() { ShowStream.store(false); }
        ~TrafficOff() { ShowStream.store(true); }
    } trafficOff;
    // Guarded so that a window destroyed before or during exec is neither run nor deleted twice;
    // deleting a null pointer does nothing.
    QPointer<TFrmFwUp> window = new TFrmFwUp(parent);
    if (beforeShow) beforeShow(*window);
    const int result = window ? window->exec() : QDialog::Rejected;
    delete window.data();
    // Example: the link was open, is closed here and is still closed after exec, so it is
    // reopened. It is left closed if it was closed before, and left alone if something reopened it
    // during the run.
    if (wasOpen && link && !link->isOpen()) {
        if (reopenMainLink)
            reopenMainLink();
        else
            link->open();
    }
    return result;
}

void TFrmFwUp::AddLog(const QString& text) {
    cxRichEditLog->appendLine(text, LogLineStyle{});
    cxRichEditLog->scrollToEnd();
}

void TFrmFwUp::SetStatus(const QString& text) {
    RzStatusPane1->setText(text);
}

// The state goes through FUpgrade, whose statusChanged signal is what puts the text on the pane.
void TFrmFwUp::SetStatus(TeStatus status) {
    FUpgrade->SetStatus(status);
}

QString TFrmFwUp::statusText() const {
    return RzStatusPane1->text();
}

int TFrmFwUp::progress() const {
    return RzProgressStatus1->value();
}

void TFrmFwUp::cxButtonEditFilePropertiesButtonClick() {
    const QString current = cxButtonEditFile->text();
    // The dialog opens in the folder of the current path, or in its default folder when the box is
    // empty.
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), dir, kFileFilter);
    // Cancelled: the box keeps its path and the image read from it.
    if (path.isEmpty()) return;
    SelectFile(path);
}

bool TFrmFwUp::SelectFile(const QString& path) {
    // The path stays in the box even when reading fails, so the user can correct it; the reason is
    // logged as "path: reason".
    cxButtonEditFile->setText(path);
    QString why;
    if (FUpgrade->LoadFile(path, &why)) return true;
    AddLog(QStringLiteral("%1: %2").arg(path, why));
    return false;
}

void TFrmFwUp::cxButtonFwUpClick() {
    // A path typed into the box (rather than browsed to) is read now.
    const QString path = cxButtonEditFile->text();
    // Reads the box when no image is loaded or the path differs from the loaded one. Example:
    // a.bin browsed and b.bin typed means b.bin is read now, while an unchanged a.bin is not read
    // again. An empty box leaves any image loaded earlier in use.
    if (!path.isEmpty() && (!FUpgrade->hasImage() || path != FUpgrade->fileName())) {
        if (!SelectFile(path)) return;
    }
    if (!FUpgrade->hasImage()) {
        AddLog(GetResString("resSelect"));
        return;
    }
    // Ends any earlier run before the port is opened again.
    FUpgrade->stop();
    const QString port = cxComboBoxComNo->currentText().trimmed();
    // On failure the upgrade is told through portFailed and nothing starts.
    if (!FComm->open(port, kUpgradeBaud, TParity::None, TByteSize::_8, TStopBits::_1)) {
        FUpgrade->portFailed();
        return;
    }
    // Taken after open, from the port just opened.
    FUpgrade->dialog()->setBlockGapMs(FComm->gapMs());
    FUpgrade->start(true);
}

// Closes only an open port, so calling this from both done and the destructor is harmless.
void TFrmFwUp::stopLink() {
    FUpgrade->stop();
    if (FComm->isOpen()) FComm->close();
}

// Covers accept, reject, Escape and the title bar's close button alike.
void TFrmFwUp::done(int result) {
    // Closing the window closes its line; nothing is sent to the module.
    stopLink();
    QDialog::done(result);
}

}  // namespace kvtio
