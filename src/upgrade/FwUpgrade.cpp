/*
 * Joins the loader dialogue and the XModem sender into one serial upgrade and keeps the state
 * shown to the user. Both children report through signals that are passed on. The sender's request
 * for CRC blocks ends the prompting and announces the transfer. Received bytes go to the dialogue
 * or to the sender according to the dialogue's mode, and the transmit queue is rebuilt from the
 * in-memory image at each start.
 */
#include "upgrade/FwUpgrade.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "i18n/ResStrings.h"

namespace kvtio {

TFwUpgrade::TFwUpgrade(QObject* parent)
    : QObject(parent), FDialog(new TLoaderDialog(this)), FSender(new TXModemSender(this)) {
    FStatusText = TeStatusDisplayText(sNoStart);
    // The line counts as closed until start(), so bytes in the transfer modes are dropped by
    // bytesReceived() until then.
    FSender->setLineOpen(false);

    connect(FDialog, &TLoaderDialog::writeRequested, this, &TFwUpgrade::writeRequested);
    connect(FDialog, &TLoaderDialog::logLine, this, &TFwUpgrade::logLine);
    connect(FDialog, &TLoaderDialog::modeChanged, this, &TFwUpgrade::modeChanged);
    // The "C" that ends the dialogue is the receiver's first request for the
    // transfer: it starts the blocks rather than waiting for the next one.
    connect(FDialog, &TLoaderDialog::transferRequested, FSender, &TXModemSender::bytesReceived);

    connect(FSender, &TXModemSender::writeRequested, this, &TFwUpgrade::writeRequested);
    connect(FSender, &TXModemSender::logLine, this, &TFwUpgrade::logLine);
    connect(FSender, &TXModemSender::progressChanged, this, &TFwUpgrade::progressChanged);
    // FTransferAnnounced, cleared by start(), lets transferStarted go out once per run however
    // often the receiver asks; the check covers a statusChanged receiver that deletes this object.
    connect(FSender, &TXModemSender::crcRequested, this, [this] {
        FDialog->stopPrompting();
        QPointer<TFwUpgrade> self(this);
        SetStatus(sWait, GetResString("resPlsWait"));
        if (self && !FTransferAnnounced) {
            FTransferAnnounced = true;
            emit transferStarted();
        }
    });
    connect(FSender, &TXModemSender::allDataAcknowledged, this,
            [this] { SetStatus(sSucceed, GetResString("resSuccess")); });
    connect(FSender, &TXModemSender::finished, this, [this](bool ok) {
        QPointer<TFwUpgrade> self(this);
        // A failed transfer shows sFail with its fixed text; the status change may delete this
        // object, hence the check before finished.
        if (!ok) SetStatus(sFail);
        if (self) emit finished(ok);
    });
}

TFwUpgrade::~TFwUpgrade() = default;

bool TFwUpgrade::LoadFile(const QString& path, QString* error) {
    // The old image and queue go first, so any failure below leaves none behind.
    FImage.clear();
    FHaveImage = false;
    FFileName = path;
    FSender->clearQueue();
    const QFileInfo info(path);
    QFile file(path);
    QString why;
    // The first failing check gives the reason; a path that does not exist passes the second check
    // and fails at open.
    if (path.isEmpty())
        why = QStringLiteral("no file given");
    else if (info.exists() && !info.isFile())
        why = QStringLiteral("not a regular file");
    else if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    if (why.isEmpty()) {
        FImage = file.readAll();
        // Data from a read that failed part way is dropped.
        if (file.error() != QFileDevice::NoError) {
            why = file.errorString();
            FImage.clear();
        }
    }
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    FHaveImage = true;
    prepareQueue();
    return true;
}

void TFwUpgrade::setImage(const QByteArray& image) {
    FImage = image;
    FHaveImage = true;
    FFileName.clear();
    prepareQueue();
}

void TFwUpgrade::prepareQueue() {
    if (FHaveImage)
        FSender->setImage(FImage);
    else
        FSender->clearQueue();
}

void TFwUpgrade::start(bool prompt) {
    // A transfer still running is stopped before the queue is rebuilt from the image.
    FSender->stop();
    prepareQueue();
    FSender->setLineOpen(true);
    FTransferAnnounced = false;
    QPointer<TFwUpgrade> self(this);
    // A receiver of statusChanged may delete this object; the dialogue starts only if it is still
    // there.
    SetStatus(sRetry, GetResString("resRepower"));
    if (self) FDialog->start(prompt);
}

void TFwUpgrade::startTransferOnly() {
    start(false);
    // Stopping the dialogue puts it in lmModbus, so every byte, the receiver's first "C" included,
    // goes straight to the sender.
    FDialog->stop();
}

void TFwUpgrade::portFailed() {
    FDialog->stop();
    FSender->stop();
    FSender->setLineOpen(false);
    SetStatus(sCommErr, GetResString("resCommError"));
}

void TFwUpgrade::stop() {
    FDialog->stop();
    FSender->stop();
    FSender->setLineOpen(false);
}

void TFwUpgrade::SetStatus(TeStatus status) {
    SetStatus(status, TeStatusText(status));
}

void TFwUpgrade::SetStatus(TeStatus status, const QString& text) {
    // An unchanged state and text emit nothing.
    if (status == FStatus && text == FStatusText) return;
    FStatus = status;
    FStatusText = text;
    emit statusChanged(status, text);
}

// The loader modes go to the dialogue; once the loader's receiver runs (or no
// dialogue was wanted) every byte goes to the sender.
void TFwUpgrade::bytesReceived(const QByteArray& bytes) {
    switch (FDialog->mode()) {
        case lmLoaderMenu:
        case lmLoaderConfirm:
            FDialog->bytesReceived(bytes);
            return;
        case lmXModem:
        case lmModbus:
        case lmScan:
            if (FSender->lineOpen()) FSender->bytesReceived(bytes);
            return;
    }
}

}  // namespace kvtio
