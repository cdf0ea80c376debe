#pragma once
// One serial firmware upgrade: the image (read once into memory), the loader
// dialogue, the XModem sender and the state shown to the user. The upgrade
// window and the command line both drive this object; neither owns a rule of
// its own. It owns no line: bytes come in through bytesReceived(), bytes to
// send leave through writeRequested(), and the owner tells it when the line
// opened (start), failed to open (portFailed) or closed (stop).

#include <QByteArray>
#include <QObject>
#include <QString>

#include "upgrade/FwStatus.h"
#include "upgrade/LoaderDialog.h"
#include "upgrade/XModemSender.h"
#include "util/Globals.h"

namespace kvtio {

class TFwUpgrade : public QObject {
    Q_OBJECT
public:
    explicit TFwUpgrade(QObject* parent = nullptr);
    ~TFwUpgrade() override;

    // Reads the whole file once and builds the transmit queue from it. A file
    // that cannot be read leaves no image and an empty queue; error says why.
    bool LoadFile(const QString& path, QString* error = nullptr);
    // The image straight from memory (same effect as loading a file).
    void setImage(const QByteArray& image);
    bool hasImage() const { return FHaveImage; }
    const QByteArray& image() const { return FImage; }
    QString fileName() const { return FFileName; }

    TXModemSender* sender() const { return FSender; }
    TLoaderDialog* dialog() const { return FDialog; }

    // The line has just opened: the queue is built afresh from the image, the
    // status asks for a power cycle and the loader's menu is awaited (with "H"
    // prompts unless prompt is false).
    void start(bool prompt = true);
    // The line carries the loader's XModem receiver already: no dialogue, the
    // transfer starts with its "C".
    void startTransferOnly();
    // The line did not open.
    void portFailed();
    // The line closed: every timer stops, nothing more is sent.
    void stop();

    // Records a state and shows its fixed text, or the given text.
    void SetStatus(TeStatus status);
    void SetStatus(TeStatus status, const QString& text);
    TeStatus status() const { return FStatus; }
    QString statusText() const { return FStatusText; }
    int progress() const { return FSender->progress(); }
    TLinkMode mode() const { return FDialog->mode(); }

public slots:
    void bytesReceived(const QByteArray& bytes);

signals:
    void writeRequested(const QByteArray& bytes);
    void statusChanged(TeStatus status, const QString& text);
    void progressChanged(int percent);
    void logLine(const QString& text);
    void modeChanged(TLinkMode mode);
    // The loader's receiver asked for the transfer and the blocks are going out.
    void transferStarted();
    // The EOT was acknowledged (ok) or the transfer was given up (not ok).
    void finished(bool ok);

private:
    void prepareQueue();

    QByteArray FImage;
    bool FHaveImage = false;
    QString FFileName;
    TLoaderDialog* FDialog;
    TXModemSender* FSender;
    TeStatus FStatus = sNoStart;
    QString FStatusText;
    bool FTransferAnnounced = false;
};

}  // namespace kvtio
