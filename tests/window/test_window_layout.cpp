// The main window's layout at the screen sizes installers meet (1024 x 768 and
// 1280 x 800), in both languages, for models with different panels, with and
// without the logic rows: every control shown lies inside its parent, no two
// sibling controls overlap, no tool bar needs its overflow menu, no text is
// cut, and the window never asks for more than 1000 pixels of width.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "WindowFixture.h"
#include "device/ModelProfile.h"
#include "ui/grid/ParamGrid.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/params/ConfigArea.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class LayoutTest : public WindowTest {
protected:
    // Builds a fresh window for one model and language; the settings are written before TFrmMain
    // is constructed, so anything the window reads from them while it is built sees these values.
    std::unique_ptr<TFrmMain> make(int model, int locale) {
        AppSettings().IniSys.setSystemLocale(locale);
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = model;
        // Four entries each; the first channel is set the opposite way to the other three, so one
        // window shows both kinds of channel.
        ctx.IsEletric = {true, false, false, false};
        ctx.IsVoltage = {false, true, true, true};
        return std::make_unique<TFrmMain>();
    }
};

// What a user reads or works: the controls whose place matters.
bool isControl(const QWidget* w) {
    // The kvtio types are matched by their class-name string through inherits(), so they need no
    // header here; a renamed class would silently stop counting as a control.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QLabel*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
           qobject_cast<const QTabBar*>(w) || w->inherits("kvtio::Led") || w->inherits("kvtio::ToggleSwitch") ||
           w->inherits("kvtio::Meter120") || w->inherits("kvtio::Thermometer");
}

// Inside these a control's parts are the control's own business.
bool isComposite(const QWidget* w) {
    // walk() returns at these without looking at their children, so a combo box's or button's
    // inner widgets are never checked for fit or overlap.
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QScrollBar*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || w->inherits("QAbstractSpinBox") || w->inherits("QCalendarWidget");
}

// The object name, or the class name when it has none, prefixed by the nearest named ancestor
// below the window and no further; for example, an unnamed QLabel inside cxGroupBoxLog gives
// "cxGroupBoxLog/QLabel".
QString nameOf(const QWidget* w) {
    QString n = w->objectName();
    if (n.isEmpty()) n = QString::fromLatin1(w->metaObject()->className());
    QString path = n;
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            path = p->objectName() + QLatin1Char('/') + path;
            break;
        }
    return path;
}

// Every fault of the layout under root, as readable lines.
QStringList layoutFaults(QWidget* root) {
    QStringList faults;
    // Recursive lambda, so it is held in a std::function that can name itself; faults are gathered
    // by reference.
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        if (isComposite(parent)) return;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
        QList<QWidget*> shown;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Top-level children such as dialogs and popups are skipped, and so is anything hidden
            // relative to root, together with its whole subtree.
            if (!w || w->isWindow() || !w->isVisibleTo(root)) continue;
            shown << w;
        }
        for (QWidget* w : shown) {
            // A scroll area's content may be larger than its view: it scrolls.
            const bool scrolled = area && w == area->viewport();
            // True when parent is itself a scroll area's viewport: its children are the scrolled
            // content, which may extend past it.
            const bool inScroll = parent->parentWidget() &&
                                  qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                                  static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
            // Widget geometry is in parent coordinates and rect() starts at 0,0, so they compare
            // directly; for example, a 60x20 child at 150,0 in a 200x100 parent ends at x 209 and
            // is reported. Zero-sized widgets are skipped.
            if (!inScroll && !scrolled && w->width() > 0 && w->height() > 0 && !parent->rect().contains(w->geometry()))
                faults << QStringLiteral("%1 %2 leaves %3 %4")
                              .arg(nameOf(w))
                              .arg(QStringLiteral("%1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height()))
                              .arg(nameOf(parent))
                              .arg(QStringLiteral("%1x%2").arg(parent->width()).arg(parent->height()));
            // Scroll areas count as controls for overlap but are left out of the text check.
            if (isControl(w) && w->width() > 0 && !qobject_cast<QAbstractScrollArea*>(w)) {
                // Text is cut when a control has less room than its text
                // (a button's own padding may shrink; its text may not).
                int need = 0;
                // Buttons need their text width plus 4, plus the icon width and 4 more unless they
                // are tool buttons; for example, 60 of text and a 16-pixel icon need 84. Check
                // boxes, and tool buttons that are not text-only, use their own minimum size hint
                // instead.
                if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    need = b->fontMetrics().horizontalAdvance(b->text()) + 4;
                    if (!b->icon().isNull() && !qobject_cast<QToolButton*>(w)) need += b->iconSize().width() + 4;
                    if (qobject_cast<QCheckBox*>(w)) need = b->minimumSizeHint().width();
                    if (auto* tb = qobject_cast<QToolButton*>(w); tb && tb->toolButtonStyle() != Qt::ToolButtonTextOnly)
                        need = tb->minimumSizeHint().width();
                } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull()) {
                    need = l->minimumSizeHint().width();
                }
                if (w->width() < need)
                    faults << QStringLiteral("%1 is %2 wide, its text needs %3").arg(nameOf(w)).arg(w->width()).arg(need);
            }
        }
        // Each unordered pair of shown siblings is tested once; only pairs where both are controls
        // of nonzero width can overlap.
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j) {
                QWidget* a = shown[i];
                QWidget* b = shown[j];
                if (!isControl(a) || !isControl(b) || a->width() == 0 || b->width() == 0) continue;
                if (a->geometry().intersects(b->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(nameOf(a), nameOf(b));
            }
        // The recursion comes after this level's checks, and only into shown children.
        for (QWidget* w : shown) walk(w);
    };
    walk(root);
    // Qt shows this extension button on a tool bar only when its actions do not all fit.
    for (QToolButton* ext : root->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        if (ext->isVisible()) faults << QStringLiteral("%1 needs its overflow menu").arg(nameOf(ext->parentWidget()));
    return faults;
}

}  // namespace

// Two languages by four models. Each window is built once and then tried with the logic rows off
// and, where the model offers them, on, at both screen sizes and on all four pages.
TEST_F(LayoutTest, EveryControlFitsAtTheCommonScreenSizes) {
    const QSize sizes[] = {{1024, 768}, {1280, 800}};
    for (int locale : {1033, 2052}) {
        for (int model : {11, 13, 17, 20}) {
            auto w = make(model, locale);
            // FormShow must succeed before the window is shown; the test stops here otherwise.
            ASSERT_TRUE(w->FormShow());
            w->show();
            // Geometry is only meaningful once the window is exposed, so the checks wait for that.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
            QApplication::processEvents();
            auto* area = w->findChild<TParamConfigArea*>();
            ASSERT_NE(area, nullptr);
            // Setting LAYOUT_DUMP only prints size hints for diagnosis; nothing here asserts.
            if (qEnvironmentVariableIsSet("LAYOUT_DUMP")) {
                for (QToolBar* b : w->findChildren<QToolBar*>())
                    qInfo() << locale << model << "bar" << b->objectName() << b->sizeHint() << b->minimumSizeHint();
                qInfo() << "central" << w->centralWidget()->minimumSizeHint() << "status" << w->statusBar()->minimumSizeHint();
                for (QWidget* c : w->statusBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    qInfo() << "  status" << c->objectName() << c->minimumSizeHint() << c->isVisibleTo(w.get());
                for (QWidget* c : w->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    qInfo() << "  " << c->objectName() << c->minimumSizeHint();
            }
            // isHidden reflects an explicit hide, so it tells whether the model offers the logic
            // rows.
            const bool hasLogic = !area->cxCheckBoxCondition()->isHidden();
            for (bool logic : {false, true}) {
                if (logic && !hasLogic) continue;
                // The check box keeps its state from the previous round, so it is clicked only
                // when it differs, and that goes through its own handler.
                if (area->cxCheckBoxCondition()->isChecked() != logic) area->cxCheckBoxCondition()->click();
                for (const QSize& screen : sizes) {
                    for (int page : {0, 1, 2, 3}) {
                        SCOPED_TRACE(QStringLiteral("locale %1 model %2 %3x%4 logic %5 page %6")
                                         .arg(locale)
                                         .arg(model)
                                         .arg(screen.width())
                                         .arg(screen.height())
                                         .arg(logic)
                                         .arg(page)
                                         .toStdString());
                        if (page == 0) w->actionTab1Execute();
                        else if (page == 1) w->actionTab2Execute();
                        else if (page == 2) w->actionTab3Execute();
                        else w->actionTrendExecute();
                        // The window's frame and a panel take some of the screen.
                        const QSize size(screen.width(), screen.height() - 60);
                        w->resize(size);
                        // The window cannot shrink below its minimum size, so a size that never
                        // arrives within 1000 ms usually means the minimum is too large; the
                        // message prints both.
                        EXPECT_TRUE(waitFor([&] { return w->size() == size; }, 1000))
                            << w->width() << "x" << w->height() << " minimum " << w->minimumSizeHint().width() << "x"
                            << w->minimumSizeHint().height();
                        // Layouts of a page shown for the first time settle in steps.
                        for (int i = 0; i < 3; ++i) QApplication::processEvents();
                        // A bound of 1000 leaves room below the narrowest screen width of 1024.
                        EXPECT_LE(w->minimumSizeHint().width(), 1000);
                        if (qEnvironmentVariableIsSet("LAYOUT_DUMP") && page == 1 && screen.width() == 1280) {
                            std::function<void(QWidget*, int)> dump = [&](QWidget* p, int depth) {
                                // Printed only for page 1 at 1280 wide. The dump stops below depth
                                // 12 and at composites, tool bars and the log group box, and
                                // leaves out children 15 pixels tall or less.
                                if (depth > 12 || isComposite(p) || qobject_cast<QToolBar*>(p) || p->objectName() == QLatin1String("cxGroupBoxLog")) return;
                                for (QWidget* c : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                                    if (c->isVisibleTo(w.get()) && c->height() > 15) {
                                        qInfo().noquote() << QString(depth * 2, QLatin1Char(' ')) << nameOf(c) << c->geometry();
                                        dump(c, depth + 1);
                                    }
                            };
                            dump(w.get(), 0);
                        }
                        // Every fault for this combination is printed, one per line, under the
                        // SCOPED_TRACE.
                        const QStringList faults = layoutFaults(w.get());
                        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                        // Without the logic rows at 1280 x 800 the grid shows at least 15 rows.
                        if (page == 1 && !logic && screen.width() == 1280) {
                            auto* grid = w->findChild<ParamGrid*>(QStringLiteral("cxVerticalGridParams"));
                            ASSERT_NE(grid, nullptr);
                            // The first row's height stands for all rows; the ASSERT keeps the
                            // division below from being by zero.
                            const int rowHeight = grid->visualItemRect(grid->topLevelItem(0)).height();
                            ASSERT_GT(rowHeight, 0);
                            // Integer division: a 480-pixel viewport with 30-pixel rows gives 16
                            // and passes, while 33-pixel rows give 14 and fail.
                            EXPECT_GE(grid->viewport()->height() / rowHeight, 15)
                                << grid->viewport()->height() << " / " << rowHeight;
                        }
                    }
                }
            }
        }
    }
}
