/*
 * Runs the loader dialogue on two timers: the prompt timer sends "H" at each tick, and a
 * single-shot gap timer ends a received block after a pause. Received bytes collect in FBlock;
 * each full 1024 bytes is handled at once, and the rest when the pause passes, or at once when the
 * gap is 0. handleBlock() moves the mode from lmLoaderMenu to lmLoaderConfirm to lmXModem.
 */
#include "upgrade/LoaderDialog.h"

#include <QPointer>
#include <QTimer>

#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// A block in the loader modes ends at a pause or at this size.
constexpr int kMaxBlock = 1024;

}  // namespace

const QByteArray TLoaderDialog::MenuPrompt = QByteArrayLiteral("'F': update firmware\r\n");
const QByteArray TLoaderDialog::ConfirmPrompt = QByteArrayLiteral("Sure to update, 'Y' or 'N'\r\n>");

TLoaderDialog::TLoaderDialog(QObject* parent)
    : QObject(parent), Timer1(new QTimer(this)), FGapTimer(new QTimer(this)) {
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &TLoaderDialog::onPromptTick);
    FGapTimer->setSingleShot(true);
    FGapTimer->setTimerType(Qt::PreciseTimer);
    FGapTimer->setInterval(FBlockGapMs);
    connect(FGapTimer, &QTimer::timeout, this, &TLoaderDialog::onGap);
}

TLoaderDialog::~TLoaderDialog() = default;

void TLoaderDialog::setPromptIntervalMs(int ms) {
    // Intervals below 1 ms become 1 ms; in setBlockGapMs a negative gap becomes 0.
    Timer1->setInterval(ms < 1 ? 1 : ms);
}

int TLoaderDialog::promptIntervalMs() const {
    return Timer1->interval();
}

void TLoaderDialog::setBlockGapMs(int ms) {
    FBlockGapMs = ms < 0 ? 0 : ms;
    FGapTimer->setInterval(FBlockGapMs);
}

bool TLoaderDialog::prompting() const {
    return Timer1->isActive();
}

void TLoaderDialog::setMode(TLinkMode mode) {
    if (FMode == mode) return;
    FMode = mode;
    emit modeChanged(mode);
}

void TLoaderDialog::start(bool prompt) {
    // A half block from an earlier run is thrown away so it is never matched against the new
    // dialogue.
    FGapTimer->stop();
    FBlock.clear();
    setMode(lmLoaderMenu);
    if (prompt)
        Timer1->start();
    else
        Timer1->stop();
}

void TLoaderDialog::stop() {
    Timer1->stop();
    FGapTimer->stop();
    FBlock.clear();
    setMode(lmModbus);
}

void TLoaderDialog::stopPrompting() {
    Timer1->stop();
}

// The first tick after the menu has been answered ends the prompting; so does
// a transfer that has begun (a loader that was already waiting for one).
void TLoaderDialog::onPromptTick() {
    if (FMode == lmLoaderConfirm || FMode == lmXModem) {
        Timer1->stop();
        return;
    }
    QPointer<TLoaderDialog> self(this);
    // A receiver of writeRequested may delete this object; the log line follows only if it
    // survives.
    emit writeRequested(QByteArrayLiteral("H"));
    if (!self) return;
    emit logLine(GetResString("restimerHint"));
}

void TLoaderDialog::bytesReceived(const QByteArray& bytes) {
    // Bytes outside the loader modes are dropped, not buffered.
    if (FMode != lmLoaderMenu && FMode != lmLoaderConfirm) return;
    QPointer<TLoaderDialog> self(this);
    FBlock.append(bytes);
    // Feeding 2500 bytes handles two blocks of 1024 here and leaves 452 for the pause; the loop
    // stops early once a block leaves the loader modes.
    while (self && FBlock.size() >= kMaxBlock && (FMode == lmLoaderMenu || FMode == lmLoaderConfirm)) {
        const QByteArray block = FBlock.left(kMaxBlock);
        FBlock.remove(0, kMaxBlock);
        handleBlock(block);
    }
    if (!self) return;
    // Each chunk restarts the single-shot timer, so a block ends only after a whole gap with no
    // new bytes.
    if (FBlockGapMs == 0)
        onGap();
    else if (!FBlock.isEmpty())
        FGapTimer->start();
}

void TLoaderDialog::onGap() {
    if (FBlock.isEmpty()) return;
    QByteArray block;
    // The buffer is emptied before the block is handled, so bytes fed meanwhile start a new block.
    block.swap(FBlock);
    handleBlock(block);
}

void TLoaderDialog::handleBlock(const QByteArray& block) {
    if (FMode != lmLoaderMenu && FMode != lmLoaderConfirm) return;
    // A prompt is found only when whole within one block; a block holding both prompts gets "F"
    // alone.
    if (block.contains(MenuPrompt)) {
        QPointer<TLoaderDialog> self(this);
        emit writeRequested(QByteArrayLiteral("F"));
        if (self) setMode(lmLoaderConfirm);
    } else if (block.contains(ConfirmPrompt)) {
        // The mode stays lmLoaderConfirm, so each further confirmation block is answered with "Y"
        // again.
        emit writeRequested(QByteArrayLiteral("Y"));
    } else if (block == QByteArrayLiteral("C")) {
        Timer1->stop();
        FGapTimer->stop();
        FBlock.clear();
        QPointer<TLoaderDialog> self(this);
        setMode(lmXModem);
        if (self) emit transferRequested(block);
    }
}

}  // namespace kvtio
