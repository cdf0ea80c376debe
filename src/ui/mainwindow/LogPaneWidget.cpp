/*
 * Implements a read-only log view that any thread may write to. On the pane's own thread, lines go
 * straight into the document. Writers on other threads gather appends, clears and scrolls per
 * thread between beginUpdate and endUpdate, then post them as one queued batch that apply replays.
 * Document edits run in a "quiet" bracket that blocks the layout's signals, and syncView later
 * tells the view once, repaints and scrolls, at most once per SyncIntervalMs. Each inserted line
 * also passes the entry filter, and a line's requested colour is stored on its text so a palette
 * change can recompute it.
 */
#include "ui/mainwindow/LogPaneWidget.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

#include "i18n/ResStrings.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>

#include "i18n/MessageTable.h"
#include "ui/mainwindow/LogColours.h"

namespace kvtio {

LogPaneWidget::LogPaneWidget(QWidget* parent) : QPlainTextEdit(parent) {
    syncTimer_.setSingleShot(true);
    connect(&syncTimer_, &QTimer::timeout, this, &LogPaneWidget::syncView);
    setReadOnly(true);
    setUndoRedoEnabled(false);  // a log never undoes, and an undo stack would grow with it
    // Keep the user's selection usable while lines arrive.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The document itself drops the oldest blocks past this count.
    setLineLimit(DefaultLineLimit);
}

// A negative count becomes 0, which QTextDocument takes as no bound.
void LogPaneWidget::setLineLimit(int lines) { document()->setMaximumBlockCount(std::max(0, lines)); }

int LogPaneWidget::lineLimit() const { return document()->maximumBlockCount(); }

LogPaneWidget::~LogPaneWidget() = default;

bool LogPaneWidget::onOwnThread() const { return QThread::currentThread() == thread(); }

int LogPaneWidget::lineCount() const { return lineCount_.load(std::memory_order_relaxed); }

// An empty document still has one block, so hasLines_ tells an empty pane (0) from a one-line pane
// (1). The atomic store lets lineCount() be read from writer threads.
void LogPaneWidget::refreshLineCount() {
    lineCount_.store(hasLines_ ? document()->blockCount() : 0, std::memory_order_relaxed);
}

void LogPaneWidget::post(QVector<Op> ops) {
    if (ops.isEmpty()) return;
    // The batch is moved into the lambda and replayed by apply on the pane's thread from its event
    // loop; an empty batch posts nothing.
    QMetaObject::invokeMethod(this, [this, ops = std::move(ops)] { apply(ops); }, Qt::QueuedConnection);
}

void LogPaneWidget::beginQuiet() {
    // Only the outermost begin blocks the layout's signals, remembering their earlier state so
    // endQuiet restores that state rather than simply unblocking.
    if (quietDepth_++ > 0) return;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    layoutSignalsWereBlocked_ = layout->blockSignals(true);
}

void LogPaneWidget::endQuiet() {
    // An unmatched endQuiet does nothing; only the last one of a nest restores the signals and
    // asks for a view sync.
    if (quietDepth_ <= 0 || --quietDepth_ > 0) return;
    document()->documentLayout()->blockSignals(layoutSignalsWereBlocked_);
    requestSync(false);
}

void LogPaneWidget::requestSync(bool scroll) {
    if (scroll) scrollWanted_ = true;
    else viewDirty_ = true;
    // A pending timer already covers this request, since the flags above are read when it fires.
    if (syncTimer_.isActive()) return;
    // Example: last sync 5 ms ago gives a 11 ms wait; never synced, or more than 16 ms ago, gives
    // 0, so the sync runs on the next event loop turn.
    const qint64 since = sinceSync_.isValid() ? sinceSync_.elapsed() : SyncIntervalMs;
    syncTimer_.start(int(std::max<qint64>(0, SyncIntervalMs - since)));
}

void LogPaneWidget::syncView() {
    syncTimer_.stop();
    // Restarts the measure requestSync uses to space syncs one interval apart.
    sinceSync_.start();
    if (viewDirty_) {
        viewDirty_ = false;
        // What the layout would have told the view after each edit, once.
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        // The layout's signals were blocked during the edits, so the view's scroll range is stale
        // until this single emit brings it up to date.
        emit layout->documentSizeChanged(layout->documentSize());
        viewport()->update();
    }
    if (scrollWanted_) {
        scrollWanted_ = false;
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void LogPaneWidget::beginUpdate() {
    if (onOwnThread()) {
        // Only the outermost bracket opens the edit block on the shared cursor, so every insert
        // until the matching endUpdate is one document edit.
        if (depth_++ == 0) {
            beginQuiet();
            editCursor_ = QTextCursor(document());
            editCursor_.beginEditBlock();
        }
        return;
    }
    std::lock_guard<std::mutex> g(pendingLock_);
    // operator[] creates this thread's entry at depth 0 on first use; appendLine, clear and
    // scrollToEnd then queue into it.
    ++pending_[QThread::currentThreadId()].depth;
}

void LogPaneWidget::endUpdate() {
    if (onOwnThread()) {
        // An endUpdate without a begin is ignored.
        if (depth_ <= 0) return;
        if (--depth_ == 0) {
            editCursor_.endEditBlock();
            editCursor_ = QTextCursor();
            endQuiet();
            // The line count is refreshed once for the whole bracket.
            refreshLineCount();
        }
        return;
    }
    QVector<Op> ops;
    {
        std::lock_guard<std::mutex> g(pendingLock_);
        const auto it = pending_.find(QThread::currentThreadId());
        // No bracket open on this thread: nothing to send. Inner ends only decrement.
        if (it == pending_.end()) return;
        if (--it->depth > 0) return;
        ops = std::move(it->ops);
        pending_.erase(it);
    }
    // Posted after the lock is released; the ops were moved out and the entry erased under it.
    post(std::move(ops));
}

void LogPaneWidget::appendLine(const QString& text, const LogLineStyle& style) {
    if (onOwnThread()) {
        // Inside a bracket, the bracket's quiet state and count refresh cover this line.
        if (depth_ > 0) {
            insertLine(text, style);
            return;
        }
        // A lone line gets its own quiet bracket, so its view update still waits for syncView.
        beginQuiet();
        insertLine(text, style);
        endQuiet();
        refreshLineCount();
        return;
    }
    {
        std::lock_guard<std::mutex> g(pendingLock_);
        const auto it = pending_.find(QThread::currentThreadId());
        // With a bracket open on this thread, the line waits in it; otherwise it is posted on its
        // own at once.
        if (it != pending_.end()) {
            it->ops.append({Op::Append, text, style});
            return;
        }
    }
    post({{Op::Append, text, style}});
}

void LogPaneWidget::clear() {
    if (onOwnThread()) {
        clearNow();
        return;
    }
    {
        std::lock_guard<std::mutex> g(pendingLock_);
        const auto it = pending_.find(QThread::currentThreadId());
        if (it != pending_.end()) {
            it->ops.append({Op::Clear, QString(), LogLineStyle()});
            return;
        }
    }
    post({{Op::Clear, QString(), LogLineStyle()}});
}

void LogPaneWidget::scrollToEnd() {
    if (!onOwnThread()) {
        // Scrolled on the pane's thread once the lines before it are in.
        std::lock_guard<std::mutex> g(pendingLock_);
        const auto it = pending_.find(QThread::currentThreadId());
        if (it != pending_.end()) {
            it->ops.append({Op::Scroll, QString(), LogLineStyle()});
            return;
        }
    }
    if (!onOwnThread()) {
        post({{Op::Scroll, QString(), LogLineStyle()}});
        return;
    }
    // One pending request serves every entry that arrives before it runs.
    requestSync(true);
}

void LogPaneWidget::apply(const QVector<Op>& ops) {
    // Runs on the pane's thread, so the batch becomes one edit block with one count refresh, and
    // scrollToEnd takes its own-thread path.
    beginUpdate();
    for (const Op& op : ops) {
        switch (op.kind) {
            case Op::Append: insertLine(op.text, op.style); break;
            case Op::Clear: clearNow(); break;
            case Op::Scroll: scrollToEnd(); break;
        }
    }
    endUpdate();
}

void LogPaneWidget::clearNow() {
    // Forgets the entry so the filter never refers to removed blocks.
    entryStart_ = -1;
    // The view must hear of removed lines at once: it keeps its place in them.
    const bool inBracket = depth_ > 0;
    if (inBracket) editCursor_.endEditBlock();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const bool quiet = quietDepth_ > 0;
    // For the clear, the layout's signals are put back to their state before the quiet bracket,
    // then blocked again, so later edits in the bracket stay quiet.
    if (quiet) layout->blockSignals(layoutSignalsWereBlocked_);
    QPlainTextEdit::clear();
    if (quiet) layout->blockSignals(true);
    // The next insertLine then reuses the emptied first block instead of adding a second.
    hasLines_ = false;
    if (inBracket) {
        editCursor_ = QTextCursor(document());
        editCursor_.beginEditBlock();
    }
    refreshLineCount();
}

namespace {
// The colour a writer asked for, kept with the line so that a new palette
// can check it again.
constexpr int kWantedColour = QTextFormat::UserProperty + 1;
}  // namespace

QColor LogPaneWidget::lineColour(QRgb wanted) const {
    // Checked against the palette's Base colour, the pane's background.
    return LegibleOn(QColor(wanted), palette().color(QPalette::Base));
}

void LogPaneWidget::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // Lines already written take the colours of the new palette.
    QTextCursor cursor(document());
    // Only fragments carrying kWantedColour are recoloured; lines without a colour follow the
    // palette's text colour by themselves.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().hasProperty(kWantedColour)) continue;
            QTextCharFormat fmt;
            fmt.setForeground(lineColour(QRgb(f.charFormat().intProperty(kWantedColour))));
            cursor.setPosition(f.position());
            cursor.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            // Merging changes only the foreground and keeps weight and size.
            cursor.mergeCharFormat(fmt);
        }
    }
}

void LogPaneWidget::insertLine(const QString& line, const LogLineStyle& style) {
    // The engine's fixed warnings in the window's language.
    const QString text = LocalMessage(line);
    QTextCharFormat fmt;
    // Without a colour of its own a line takes the pane's text colour; a
    // writer's colour is made legible on the pane's background.
    if (style.hasColor) {
        fmt.setForeground(lineColour(QRgb(style.rgb)));
        // Only the low 24 bits are kept, so for example 0xFF8A4FBF is stored as 0x8A4FBF and fits
        // an int.
        fmt.setProperty(kWantedColour, int(style.rgb & 0xFFFFFF));
    }
    fmt.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    if (style.pointSize > 0) fmt.setFontPointSize(style.pointSize);
    // Inside a bracket, the shared cursor is used so the insert joins the open edit block.
    QTextCursor cursor = depth_ > 0 ? editCursor_ : QTextCursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the document's existing empty block and each later one opens a new
    // block, so block n is line n.
    if (hasLines_) cursor.insertBlock(QTextBlockFormat(), fmt);
    else cursor.setBlockCharFormat(fmt);
    cursor.insertText(text, fmt);
    hasLines_ = true;
    // With every kind shown, no text and no entry tracked, the line stays visible and costs
    // nothing more.
    if (filterKinds_ != AllKinds || !filterText_.isEmpty() || entryStart_ >= 0) filterLastLine(text);
}

namespace {

// Traffic markers are checked first, so a traffic head that also mentions "[Warn]" counts as
// traffic.
int kindOfHead(const QString& line) {
    if (line.contains(QLatin1String("[Tx ->]")) || line.contains(QLatin1String("[Rx <-]")))
        return LogPaneWidget::Traffic;
    if (line.contains(QLatin1String("[Warn]"))) return LogPaneWidget::Warnings;
    return LogPaneWidget::Hints;
}

}  // namespace

void LogPaneWidget::filterLastLine(const QString& text) {
    QTextBlock block = document()->lastBlock();
    const int n = block.blockNumber();
    // A line starting ">[" heads a new entry; any other line belongs to the latest head.
    if (text.startsWith(QLatin1String(">["))) {
        entryStart_ = n;
        entryKind_ = kindOfHead(text);
        entryMatched_ = false;
    }
    // The oldest lines may have gone (the line limit): the entry starts no
    // earlier than the first line there is.
    entryStart_ = std::clamp(entryStart_, 0, n);
    const bool kindShown = (filterKinds_ & entryKind_) != 0;
    const bool hit = !filterText_.isEmpty() && text.contains(filterText_, Qt::CaseInsensitive);
    // Only the entry's first hit reveals its earlier lines; later hits find them shown.
    if (kindShown && hit && !entryMatched_) {
        // The entry's earlier lines show with the line that matched.
        for (QTextBlock b = document()->findBlockByNumber(entryStart_); b.isValid() && b.blockNumber() < n; b = b.next())
            b.setVisible(true);
        // Marks the revealed range dirty so the layout measures those lines again.
        document()->markContentsDirty(document()->findBlockByNumber(entryStart_).position(), block.position() - document()->findBlockByNumber(entryStart_).position());
    }
    entryMatched_ = entryMatched_ || hit;
    // A line before the entry's first hit stays hidden; the hit and every later line of the entry
    // show.
    block.setVisible(kindShown && (filterText_.isEmpty() || entryMatched_));
}

void LogPaneWidget::setFilter(int kinds, const QString& text) {
    // Unknown kind bits are dropped, and whitespace-only text means no text filter.
    filterKinds_ = kinds & AllKinds;
    filterText_ = text.trimmed();
    entryStart_ = -1;
    entryKind_ = Hints;
    entryMatched_ = false;
    // An empty pane has nothing to redo and asks for no sync.
    if (!hasLines_) return;
    // Every line again, as if written now.
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        if (t.startsWith(QLatin1String(">["))) {
            entryStart_ = b.blockNumber();
            entryKind_ = kindOfHead(t);
            entryMatched_ = false;
        }
        const bool kindShown = (filterKinds_ & entryKind_) != 0;
        const bool hit = !filterText_.isEmpty() && t.contains(filterText_, Qt::CaseInsensitive);
        // Lines before any head have no entry to reveal backwards.
        if (kindShown && hit && !entryMatched_ && entryStart_ >= 0)
            for (QTextBlock e = document()->findBlockByNumber(entryStart_); e.isValid() && e != b; e = e.next())
                e.setVisible(true);
        entryMatched_ = entryMatched_ || hit;
        b.setVisible(kindShown && (filterText_.isEmpty() || entryMatched_));
    }
    // Any block may have changed visibility, so the whole document is laid out again.
    document()->markContentsDirty(0, document()->characterCount());
    // Without a filter the lines need no more looking at as they come.
    if (filterKinds_ == AllKinds && filterText_.isEmpty()) entryStart_ = -1;
    requestSync(true);
}

bool LogPaneWidget::lineShown(int n) const {
    // An out-of-range n gives an invalid block and so false.
    const QTextBlock b = document()->findBlockByNumber(n);
    return b.isValid() && b.isVisible();
}

QStringList LogPaneWidget::lines() const {
    if (!onOwnThread()) {
        QStringList out;
        // Blocks this thread until the pane's thread runs the lambda, returning its result in out.
        QMetaObject::invokeMethod(
            const_cast<LogPaneWidget*>(this), [this] { return lines(); }, Qt::BlockingQueuedConnection, &out);
        return out;
    }
    // Otherwise an empty pane would split into one empty string.
    if (!hasLines_) return QStringList();
    return toPlainText().split(QLatin1Char('\n'));
}

QString LogPaneWidget::html() const {
    if (!onOwnThread()) {
        QString out;
        QMetaObject::invokeMethod(
            const_cast<LogPaneWidget*>(this), [this] { return html(); }, Qt::BlockingQueuedConnection, &out);
        return out;
    }
    return document()->toHtml();
}

bool LogPaneWidget::saveTo(const QString& path, QString* error) const {
    // The extension is matched case-insensitively, so ".HTM" counts.
    const bool asHtml = path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                        path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = file.errorString();
        return false;
    }
    QString text = asHtml ? html() : lines().join(QLatin1Char('\n'));
    // Plain text ends with a newline unless there are no lines.
    if (!asHtml && !text.isEmpty()) text += QLatin1Char('\n');
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

void LogPaneWidget::saveAs() {
    const bool zh = CurrentLanguageIsChinese();
    // The suggested name carries the current time; captions follow the window's language.
    const QString path = QFileDialog::getSaveFileName(
        this, zh ? QStringLiteral("保存日志") : QStringLiteral("Save log"),
        QStringLiteral("kvtio-log-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        zh ? QStringLiteral("文本 (*.txt);;HTML，保留颜色 (*.html)") : QStringLiteral("Text (*.txt);;HTML with colours (*.html)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    QString why;
    if (!saveTo(path, &why))
        QMessageBox::warning(this, zh ? QStringLiteral("保存日志") : QStringLiteral("Save log"),
                             (zh ? QStringLiteral("无法保存 %1：%2") : QStringLiteral("Cannot save %1: %2")).arg(path, why));
}

void LogPaneWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->addSeparator();
    QAction* save = menu->addAction(CurrentLanguageIsChinese() ? QStringLiteral("保存日志…") : QStringLiteral("Save log…"));
    save->setObjectName(QStringLiteral("actionSaveLog"));
    // The shortcut is shown in the menu; keyPressEvent is what acts on it.
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, &LogPaneWidget::saveAs);
    // A QPointer goes null once its action is deleted; those are skipped.
    for (QAction* a : contextActions_)
        if (a) menu->addAction(a);
    // A new menu is built each time, so it deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogPaneWidget::keyPressEvent(QKeyEvent* event) {
    // Only Ctrl, with or without the keypad flag: Ctrl+Shift+Delete does not clear.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        clear();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Save)) {
        saveAs();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace kvtio
