#pragma once
// The log pane of a window: a read-only plain-text view that log writers
// (TRichEditCtrl) append coloured lines to.
//
// Threads. The pane lives on the thread that created it (the user-interface
// thread). Writers on other threads may call it too: lines, clears and scroll
// requests from such a thread are gathered between beginUpdate() and
// endUpdate() and handed to the pane's thread as one unit, so the lines of one
// entry stay together and a writer never waits for the user-interface thread
// (which itself may be waiting for that writer's lock). lineCount() may lag
// behind lines still on their way. lines() and html() called from another
// thread wait for the pane's thread to answer.
//
// Bursts. Lines go into the document at once (lines(), html(), document()
// are always current), but the view catches up at most once per frame
// (SyncIntervalMs): scroll range, layout of the lines on screen, repaint and
// the scroll to the last line. A burst of entries therefore costs one layout
// and one repaint, not one per entry.
//
// Colours and language. A line with a colour of its own gets that colour
// checked against the pane's background (and again when the palette changes);
// the engine's fixed Chinese warnings show in the window's language.
//
// Ctrl+Delete clears the pane. "Save log…" (its context menu, Ctrl+S) writes
// the lines as text, or as HTML with their colours when the file name ends in
// .html or .htm.

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <mutex>

#include "log/LogPane.h"

class QAction;

namespace kvtio {

class LogPaneWidget : public QPlainTextEdit, public ILogPane {
    Q_OBJECT
public:
    static constexpr int SyncIntervalMs = 16;

    explicit LogPaneWidget(QWidget* parent = nullptr);
    ~LogPaneWidget() override;

    // The pane keeps the newest lines up to this count, dropping the oldest
    // (0: no bound).
    static constexpr int DefaultLineLimit = 100000;
    void setLineLimit(int lines);
    int lineLimit() const;

    int lineCount() const override;
    void clear() override;
    void beginUpdate() override;
    void endUpdate() override;
    void appendLine(const QString& text, const LogLineStyle& style) override;
    void scrollToEnd() override;
    QStringList lines() const override;
    QString html() const override;

    // The colour a line asked for as the pane shows it: the same where it
    // stands out enough from the background, else lightened or darkened.
    QColor lineColour(QRgb wanted) const;

    // Writes every line to path (UTF-8): HTML keeping the colours for a name
    // ending in .html or .htm, plain text otherwise. False with the system's
    // reason in error.
    bool saveTo(const QString& path, QString* error = nullptr) const;
    // Asks for a file and saves there; a failure is said in a message box.
    void saveAs();

    // Which entries show: those of the kinds in kinds (traffic, hints,
    // warnings; an entry is a head line ">[…]" and the lines after it) and,
    // with text, only those one of whose lines holds it (case aside). The
    // lines stay in the pane (saved, counted); only the view hides them.
    enum TLineKind { Traffic = 1, Hints = 2, Warnings = 4, AllKinds = 7 };
    void setFilter(int kinds, const QString& text);
    // Whether line n (0-based) is shown under the filter.
    bool lineShown(int n) const;

    // An action of the window's that the context menu offers too (after
    // "Save log…").
    void addContextAction(QAction* action) { contextActions_.append(action); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The filter's verdict on the last line inserted.
    void filterLastLine(const QString& text);
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Op {
        enum Kind { Append, Clear, Scroll } kind = Append;
        QString text;
        LogLineStyle style;
    };
    struct Pending {
        int depth = 0;
        QVector<Op> ops;
    };

    bool onOwnThread() const;
    // Document edits whose view update waits for syncView().
    void beginQuiet();
    void endQuiet();
    void requestSync(bool scroll);
    void syncView();
    void post(QVector<Op> ops);
    void apply(const QVector<Op>& ops);
    void clearNow();
    void insertLine(const QString& text, const LogLineStyle& style);
    void refreshLineCount();

    // Own-thread update bracket.
    int depth_ = 0;
    QTextCursor editCursor_;
    bool hasLines_ = false;

    // Brackets of writers on other threads, by thread.
    std::mutex pendingLock_;
    QHash<Qt::HANDLE, Pending> pending_;

    int quietDepth_ = 0;
    bool layoutSignalsWereBlocked_ = false;
    QTimer syncTimer_;
    QElapsedTimer sinceSync_;
    bool viewDirty_ = false;
    bool scrollWanted_ = false;

    std::atomic<int> lineCount_{0};
    int filterKinds_ = AllKinds;
    QString filterText_;
    int entryStart_ = -1;    // the block of the current entry's head line
    int entryKind_ = Hints;
    bool entryMatched_ = false;
    QList<QPointer<QAction>> contextActions_;
};

}  // namespace kvtio
