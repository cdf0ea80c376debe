#pragma once
// The dialogue with the module's firmware loader before a serial upgrade: "H"
// every few seconds until the loader shows its menu, "F" on the menu, "Y" on
// the confirmation, and the lone "C" with which the loader's receiver asks for
// the transfer. Like the XModem sender it owns no line: bytes come in through
// bytesReceived(), answers go out through writeRequested().
//
// Received bytes are cut into blocks at a pause of blockGapMs (the serial
// port's read interval for the line's speed) or at 1024 bytes, and each block
// is looked at on its own.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "util/Globals.h"

class QTimer;

namespace kvtio {

class TLoaderDialog : public QObject {
    Q_OBJECT
public:
    explicit TLoaderDialog(QObject* parent = nullptr);
    ~TLoaderDialog() override;

    // The loader's prompts, as the module writes them.
    static const QByteArray MenuPrompt;     // "'F': update firmware\r\n"
    static const QByteArray ConfirmPrompt;  // "Sure to update, 'Y' or 'N'\r\n>"

    // Period of the "H" prompts (3000 ms).
    void setPromptIntervalMs(int ms);
    int promptIntervalMs() const;
    // Pause that ends a received block; 0 takes every fed chunk as one block.
    void setBlockGapMs(int ms);
    int blockGapMs() const { return FBlockGapMs; }

    // lmLoaderMenu, lmLoaderConfirm, lmXModem once the loader asked for the
    // transfer; lmModbus before start() and after stop().
    TLinkMode mode() const { return FMode; }
    bool prompting() const;

    // Waits for the loader's menu; with prompt, "H" goes out at every tick of
    // the prompt timer until the menu has been answered.
    void start(bool prompt = true);
    // Stops prompting and forgets any half-received block.
    void stop();
    // The transfer runs: no more "H" in the middle of it.
    void stopPrompting();

    // The decision for one received block in the loader modes (public for the
    // tests; bytesReceived() cuts the blocks and calls it).
    void handleBlock(const QByteArray& block);

public slots:
    void bytesReceived(const QByteArray& bytes);

signals:
    void writeRequested(const QByteArray& bytes);
    void logLine(const QString& text);
    void modeChanged(TLinkMode mode);
    // The loader's receiver asked for the transfer with this block (a lone "C").
    void transferRequested(const QByteArray& block);

private:
    void onPromptTick();
    void onGap();
    void setMode(TLinkMode mode);

    QTimer* Timer1;  // the prompt timer
    QTimer* FGapTimer;
    int FBlockGapMs = 31;
    QByteArray FBlock;
    TLinkMode FMode = lmModbus;
};

}  // namespace kvtio
