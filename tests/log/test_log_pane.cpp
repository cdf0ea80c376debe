/*
 * Tests the GUI log pane as TRichEditCtrl writers feed it: each entry shows as a head line
 * followed by a message line, with a colour, weight and size per kind, and colours adjusted to
 * stay legible on the palette's background. The fixture shows a real pane, so scrolling, keys and
 * appends from other threads are checked through the event loop; waitFor pumps events until a
 * condition holds or the deadline passes. Further tests cover the line bound, saving as text or
 * HTML, and the entry filter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <functional>

#include "log/RichEditCtrl.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/LogColours.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

// Processes events until cond holds or five seconds pass.
bool waitFor(const std::function<bool()>& cond) {
    // Each pass handles events for at most 20 ms, so appends queued from other threads reach the
    // pane between checks of cond.
    QDeadlineTimer deadline(5000);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One block of the document is one log line, so block numbers and the pane's line numbers match.
QTextCharFormat formatOfLine(const LogPaneWidget& pane, int line) {
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    // The characters' own format (the first fragment).
    return block.begin().fragment().charFormat();
}

class LogPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ShowStream is global and the writer drops traffic lines while it is false, so each test
        // starts from true.
        ShowStream = true;
        pane_.resize(500, 200);
        pane_.show();
    }
    // Built before each test's writer, which keeps a pointer to it, so it must outlive the writer.
    LogPaneWidget pane_;
};

}  // namespace

// Two entries give four lines, a head and a message each; the head is unstyled at 8 pt, while the
// message takes MsgFontSize.
TEST_F(LogPaneTest, WarnLineColoursBoldAndSizes) {
    TRichEditCtrl log(&pane_);
    log.MsgFontSize = 12;
    // The Chinese text is the key of a message that the pane shows translated.
    log.AddWarn(QString::fromUtf8("串口未打开"));
    log.AddHint(QStringLiteral("hint"));
    ASSERT_EQ(pane_.lineCount(), 4);
    EXPECT_EQ(pane_.lineCount(), pane_.document()->blockCount());

    const QTextCharFormat head = formatOfLine(pane_, 0);
    EXPECT_FALSE(head.hasProperty(QTextFormat::ForegroundBrush)) << "the head takes the pane's text colour";
    EXPECT_NE(head.fontWeight(), QFont::Bold);
    EXPECT_EQ(head.fontPointSize(), 8);

    const QTextCharFormat warn = formatOfLine(pane_, 1);
    // Red, as dark as the pane's background needs.
    EXPECT_EQ(warn.foreground().color(), pane_.lineColour(qRgb(255, 0, 0)));
    // The colour adjusted for the background must still read as red: its red channel stays above
    // twice its green.
    EXPECT_GT(warn.foreground().color().red(), 2 * warn.foreground().color().green());
    EXPECT_EQ(warn.fontWeight(), QFont::Bold);
    EXPECT_EQ(warn.fontPointSize(), 12);
    // No language chosen: the window speaks English.
    EXPECT_EQ(pane_.document()->findBlockByNumber(1).text(), QStringLiteral("The serial port is not open"));

    const QTextCharFormat hint = formatOfLine(pane_, 3);
    EXPECT_FALSE(hint.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(hint.fontWeight(), QFont::Bold);

    EXPECT_EQ(pane_.lines().size(), 4);
}

// Every kind of line stands out from the pane's background by at least 4.5:1,
// in the light and in the dark palette, also for lines written before the
// palette changed.
TEST_F(LogPaneTest, EveryLineTypeIsLegibleInBothPalettes) {
    // Lines are written under one palette and viewed under each, four combinations, so colours
    // must follow a palette change and not stay fixed as written.
    const QList<QPair<const char*, QPalette>> palettes = {
        {"light", QApplication::style()->standardPalette()}, {"dark", DarkPalette()}};
    const TeLineType kinds[] = {ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom};
    TRichEditCtrl log(&pane_);
    for (const auto& [before, first] : palettes) {
        pane_.setPalette(first);
        pane_.clear();
        // Each kind adds a head and a message, 16 blocks in all, so line / 2 maps a block back to
        // its kind.
        for (TeLineType kind : kinds) log.AddLine(QStringLiteral("01 03 00 00 00 0A C5 CD"), kind, QString(), haHex);
        for (const auto& [name, palette] : palettes) {
            pane_.setPalette(palette);
            const QColor base = palette.color(QPalette::Base);
            ASSERT_EQ(pane_.document()->blockCount(), 2 * int(std::size(kinds)));
            for (int line = 0; line < pane_.document()->blockCount(); ++line) {
                const QTextCharFormat f = formatOfLine(pane_, line);
                // A line with no foreground of its own is drawn in the palette's Text colour, so
                // that colour is the one to measure.
                const QColor fg = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color()
                                                                               : palette.color(QPalette::Text);
                EXPECT_GE(ContrastRatio(fg, base), MinTextContrast)
                    << "written in " << before << ", shown in " << name << ", line " << line << " (kind "
                    << int(kinds[line / 2]) << ") " << fg.name().toStdString() << " on "
                    << base.name().toStdString();
            }
        }
    }
}

// The ratios follow the relative-luminance formula of the web contrast guidelines: pure red on
// white gives (1.0 + 0.05) / (0.2126 + 0.05) ≈ 4.0, below the 4.5 minimum.
TEST(LogColours, ContrastRatiosAndTheNearestLegibleColour) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0, 0, 255), QColor(0x1e, 0x1f, 0x22)), 2.0, 0.1);
    // A colour that is legible already stays as it is.
    EXPECT_EQ(LegibleOn(QColor(0, 128, 0), Qt::white), QColor(0, 128, 0));
    const QColor darkBase(0x1e, 0x1f, 0x22);
    // Pure blue on this base is about 2:1, so LegibleOn must move it; the test asks only that it
    // reach the minimum and stay mainly blue.
    const QColor blue = LegibleOn(QColor(0, 0, 255), darkBase);
    EXPECT_GE(ContrastRatio(blue, darkBase), MinTextContrast);
    EXPECT_GT(blue.blue(), blue.red());  // still blue
}

// 200 lines overflow a 200-pixel pane; scrolling follows through the event loop, hence the wait.
TEST_F(LogPaneTest, ShowsTheLastLineAfterEveryEntry) {
    TRichEditCtrl log(&pane_);
    for (int i = 0; i < 200; ++i) log.AddRxOk(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = pane_.verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // The user scrolls up; the next entry brings the last line back.
    bar->setValue(0);
    // Lets the scroll settle, so the check below shows that the pane does not pull back to the end
    // by itself.
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->value(), 0);
    log.AddWarn(QStringLiteral("new"));
    EXPECT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));
    // A value above zero shows a real move back to the end, not a maximum of zero.
    EXPECT_GT(bar->value(), 0);
}

TEST_F(LogPaneTest, CtrlDeleteClears) {
    TRichEditCtrl log(&pane_);
    log.AddHint(QStringLiteral("x"));
    ASSERT_EQ(pane_.lineCount(), 2);
    QTest::keyClick(&pane_, Qt::Key_Delete);
    EXPECT_EQ(pane_.lineCount(), 2) << "Delete alone changes nothing in a read-only pane";
    QTest::keyClick(&pane_, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(pane_.lineCount(), 0);
    EXPECT_TRUE(pane_.lines().isEmpty());
    // An empty head filter writes no head line, so the entry is its message alone.
    log.HeadFilter = {};
    log.AddHint(QStringLiteral("again"));
    EXPECT_EQ(pane_.lines(), QStringList{QStringLiteral("again")});
}

// Two writers share one pane, one on a worker thread; walking the lines in pairs checks that no
// entry is split and that each writer's entries keep their order.
TEST_F(LogPaneTest, LinesFromOtherThreadsArriveWholeAndInOrder) {
    TRichEditCtrl uiLog(&pane_);
    TRichEditCtrl workerLog(&pane_);
    uiLog.HeadFilter = {htWhois};
    workerLog.HeadFilter = {htWhois};
    constexpr int kEntries = 300;
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < kEntries; ++i) workerLog.AddHint(QStringLiteral("w%1").arg(i), QStringLiteral("W"));
        // If this cross-thread call blocked, the worker would never finish and the wait below
        // would fail.
        QStringList seen = pane_.lines();  // answered by the pane's thread
        Q_UNUSED(seen);
    });
    worker->start();
    for (int i = 0; i < kEntries; ++i) {
        uiLog.AddHint(QStringLiteral("u%1").arg(i), QStringLiteral("U"));
        // Pumping events every 50 entries lets queued worker entries land between the main
        // thread's own.
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    delete worker;
    // Two writers × 300 entries × 2 lines = 1200 lines.
    ASSERT_TRUE(waitFor([&] { return pane_.lineCount() == 4 * kEntries; }));
    const QStringList lines = pane_.lines();
    ASSERT_EQ(lines.size(), 4 * kEntries);
    int nextW = 0, nextU = 0;
    for (int i = 0; i < lines.size(); i += 2) {
        if (lines[i] == QStringLiteral(">[W]")) {
            EXPECT_EQ(lines[i + 1], QStringLiteral("w%1").arg(nextW++));
        } else {
            ASSERT_EQ(lines[i], QStringLiteral(">[U]"));
            EXPECT_EQ(lines[i + 1], QStringLiteral("u%1").arg(nextU++));
        }
    }
    EXPECT_EQ(nextW, kEntries);
    EXPECT_EQ(nextU, kEntries);
    QScrollBar* bar = pane_.verticalScrollBar();
    EXPECT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));
}

// A clear and an append from another thread, bracketed by beginUpdate and endUpdate, must leave
// only the new line.
TEST_F(LogPaneTest, TheLineLimitClearsFromAnotherThreadToo) {
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {};
    log.AddHint(QStringLiteral("before"));
    QThread* worker = QThread::create([&] {
        pane_.beginUpdate();
        pane_.clear();
        pane_.appendLine(QStringLiteral("after"), LogLineStyle{});
        pane_.endUpdate();
    });
    worker->start();
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    delete worker;
    ASSERT_TRUE(waitFor([&] { return pane_.lines() == QStringList{QStringLiteral("after")}; }));
    EXPECT_EQ(pane_.lineCount(), 1);
}

// A pane keeps the newest lines up to its bound and drops the oldest, from
// the own thread and from others; the bound comes from the settings file.
TEST_F(LogPaneTest, KeepsTheNewestLinesUpToItsBound) {
    EXPECT_EQ(pane_.lineLimit(), LogPaneWidget::DefaultLineLimit);
    pane_.setLineLimit(100);
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {};
    for (int i = 0; i < 250; ++i) log.AddHint(QStringLiteral("line %1").arg(i));
    QThread* worker = QThread::create([&] {
        for (int i = 250; i < 300; ++i) log.AddHint(QStringLiteral("line %1").arg(i));
    });
    worker->start();
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    delete worker;
    // value(99) is empty while fewer than 100 lines exist, so the wait holds until the worker's
    // last line is at the end.
    ASSERT_TRUE(waitFor([&] { return pane_.lines().value(99) == QStringLiteral("line 299"); })) << pane_.lines().join('|').toStdString();
    const QStringList lines = pane_.lines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first(), QStringLiteral("line 200"));
    EXPECT_EQ(pane_.lineCount(), 100);
}

// "Save log…": plain text line by line, or HTML that keeps each line's colour;
// a file that cannot be written says why.
TEST_F(LogPaneTest, SavesTheLogAsTextOrAsHtmlWithItsColours) {
    TRichEditCtrl log(&pane_);
    log.AddWarn(QStringLiteral("first warning"));
    log.AddHint(QStringLiteral("a hint"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(pane_.saveTo(text));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // Plain text is the lines joined by newlines, with one more newline at the end.
    EXPECT_EQ(QString::fromUtf8(t.readAll()), pane_.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));

    const QString html = dir.filePath(QStringLiteral("log.html"));
    ASSERT_TRUE(pane_.saveTo(html));
    QFile h(html);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(h.readAll());
    EXPECT_TRUE(saved.contains(QStringLiteral("first warning")));
    // The warning's colour as the pane shows it.
    EXPECT_TRUE(saved.contains(pane_.lineColour(qRgb(255, 0, 0)).name(), Qt::CaseInsensitive));

    QString why;
    // A missing folder fails and fills why with the reason.
    EXPECT_FALSE(pane_.saveTo(dir.filePath(QStringLiteral("no/such/folder/log.txt")), &why));
    EXPECT_FALSE(why.isEmpty());
}

// The filter hides whole entries (a head line and the lines after it) by kind
// and by a text one of their lines holds; lines written later follow it; the
// lines stay in the pane.
TEST_F(LogPaneTest, FilterShowsEntriesByKindAndText) {
    // Three entries make six lines, one head and one message each.
    TRichEditCtrl log(&pane_);
    log.AddWarn(QStringLiteral("serial port gone"));
    log.AddHint(QStringLiteral("connected"));
    log.AddWarn(QStringLiteral("data time-out 01 03"));
    ASSERT_EQ(pane_.lineCount(), 6);
    auto shown = [&] {
        QList<bool> out;
        for (int n = 0; n < pane_.lineCount(); ++n) out << pane_.lineShown(n);
        return out;
    };
    pane_.setFilter(LogPaneWidget::Warnings, QString());
    // Only warnings are kept: the first and third entries, each with its head.
    EXPECT_EQ(shown(), (QList<bool>{true, true, false, false, true, true}));
    pane_.setFilter(LogPaneWidget::AllKinds, QStringLiteral("TIME-OUT"));
    // The text match ignores case: "TIME-OUT" finds only the third entry, and its head is shown
    // with it.
    EXPECT_EQ(shown(), (QList<bool>{false, false, false, false, true, true}));
    // A later entry is judged as it comes.
    log.AddHint(QStringLiteral("another time-out"));
    log.AddHint(QStringLiteral("nothing"));
    // New entries are judged against the filter in force: the time-out hint is shown, "nothing" is
    // hidden.
    EXPECT_EQ(shown().mid(6), (QList<bool>{true, true, false, false}));
    EXPECT_EQ(pane_.lineCount(), 10);
    // Hidden lines were never removed, so the count stays 10 and clearing the filter shows all of
    // them.
    pane_.setFilter(LogPaneWidget::AllKinds, QString());
    EXPECT_FALSE(shown().contains(false));
}
