// The parameter grid: rows and editors by name, values from outside, the
// commit on Enter and on leaving an editor, combo boxes, masked passwords,
// the failed-write mark, and what each model shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

#include "device/RegisterMap.h"
#include "ui/grid/ParamGrid.h"
#include "config/ParamWrite.h"
#include "ui/grid/ParamGridLayout.h"
#include "ui/grid/RowControls.h"

using namespace kvtio;

namespace {

// Processes events until cond holds or five seconds pass.
bool waitFor(const std::function<bool()>& cond) {
    // The deadline starts before the first check, so a condition that already holds returns true
    // without processing any event. Each turn lets events run for at most 20 ms before the
    // condition is tested again.
    QDeadlineTimer deadline(5000);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keys that every ParamGrid call below takes as the row argument. kCal has two editors (indices 0
// and 1), and k485 has four combo boxes.
const QString kName = QStringLiteral("device-name");
const QString kIp = QStringLiteral("wan-ip");
const QString k485 = QStringLiteral("rs485");
const QString kCal = QStringLiteral("temperature-calibration");
const QString kPwd = QStringLiteral("ap-password");

// Each test gets a fresh window holding the grid and, below it, other_. other_ is a line edit
// outside the grid, so moving focus to it is how the tests leave a grid editor.
class ParamGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout, the grid and other_ are all parented to window_, so they are destroyed with
        // the fixture's window member.
        auto* lay = new QVBoxLayout(&window_);
        grid_ = new ParamGrid(&window_);
        grid_->setObjectName(QStringLiteral("cxVerticalGridParams"));
        lay->addWidget(grid_);
        other_ = new QLineEdit(&window_);
        lay->addWidget(other_);
        // Rows are filled in before the window is shown. Editors therefore exist, and are found by
        // name, from the first line of every test.
        PopulateParamGrid(*grid_);
        window_.resize(900, 700);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // Without an active window, setFocus would not give real focus, and the hasFocus check in
        // focus() would fail.
        QApplication::setActiveWindow(&window_);
    }

    // Both helpers look editors up by the object name that ParamGrid::editorName builds. They
    // return null when no child of that widget type carries the name.
    QLineEdit* line(const QString& row, int i = 0) {
        return window_.findChild<QLineEdit*>(ParamGrid::editorName(row, i));
    }
    QComboBox* combo(const QString& row, int i) {
        return window_.findChild<QComboBox*>(ParamGrid::editorName(row, i));
    }
    // TabFocusReason stands for a real move away from the previous widget. A fatal failure in this
    // helper returns only from focus(), not from the calling test.
    void focus(QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus());
    }

    QWidget window_;
    ParamGrid* grid_ = nullptr;
    QLineEdit* other_ = nullptr;
};

using Commit = QList<QVariant>;
// Builds the argument list that QSignalSpy records for one editCommitted emission: row name,
// editor index and text, in that order.
Commit commitOf(const QString& row, int editor, const QString& text) {
    return {row, editor, text};
}

TEST_F(ParamGridTest, EveryRowAndEditorIsFoundByName) {
    for (const auto& def : GridRowDefs()) {
        const QString row = def.name();
        ASSERT_TRUE(grid_->hasRow(row)) << row.toStdString();
        // The row widget reached by RowControlName must be the very widget the grid reports for
        // the row, not merely one with the same name.
        EXPECT_EQ(window_.findChild<QWidget*>(RowControlName(row)), grid_->rowWidget(row));
        EXPECT_EQ(grid_->editorCount(row), def.EditorCount);
        EXPECT_FALSE(GridCategoryOf(row).isEmpty()) << row.toStdString();
        EXPECT_TRUE(grid_->rowsOf(GridCategoryOf(row)).contains(row));
        for (int i = 0; i < def.EditorCount; ++i) {
            QWidget* e = window_.findChild<QWidget*>(ParamGrid::editorName(row, i));
            ASSERT_NE(e, nullptr) << row.toStdString() << " " << i;
            EXPECT_EQ(e, grid_->editor(row, i));
            EXPECT_EQ(grid_->editorCaption(row, i), def.caption(i));
        }
    }
    // Matching counts show the grid holds no rows or categories beyond the definitions checked one
    // by one above.
    EXPECT_EQ(grid_->rowNames().size(), int(GridRowDefs().size()));
    EXPECT_EQ(grid_->categoryNames().size(), int(GridCategoryDefs().size()));
    EXPECT_EQ(grid_->categoryCaption(QStringLiteral("cxVerticalGridPCatRowMore")), QStringLiteral("高级"));
    // Refused: duplicates, unknown categories, too many editors.
    EXPECT_FALSE(grid_->addRow(QStringLiteral("cxVerticalGridPCatRowMCU"), kName, {{}}));
    EXPECT_FALSE(grid_->addRow(QStringLiteral("nope"), QStringLiteral("x"), {{}}));
    // Five empty editor specs must be refused, so the grid's limit lies below five, while the
    // serial rows show four are accepted.
    EXPECT_FALSE(
        grid_->addRow(QStringLiteral("cxVerticalGridPCatRowMCU"), QStringLiteral("y"), {{}, {}, {}, {}, {}}));
    EXPECT_FALSE(grid_->addCategory(QStringLiteral("cxVerticalGridPCatRowMCU"), QStringLiteral("again")));
}

TEST_F(ParamGridTest, SerialRowsOfferFixedLists) {
    // Fourteen rates. bauds.mid(5) skips 300 through 4800, so the rs485-from-9600 row offers the
    // nine rates from 9600 up.
    const QStringList bauds = {"300",   "600",   "1200",  "2400",  "4800",  "9600",   "14400",
                               "19200", "38400", "43000", "56000", "57600", "115200", "230400"};
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
        return l;
    };
    for (const QString& row : {k485, QStringLiteral("rs485-from-9600")}) {
        ASSERT_NE(combo(row, 0), nullptr);
        EXPECT_EQ(items(combo(row, 0)), row == k485 ? bauds : bauds.mid(5)) << row.toStdString();
        EXPECT_EQ(items(combo(row, 1)), QStringList({"NONE", "ODD", "EVEN"}));
        EXPECT_EQ(items(combo(row, 2)), QStringList({"7", "8"}));
        EXPECT_EQ(items(combo(row, 3)), QStringList({"1", "2"}));
        // Not editable: the user can only pick listed values, never type one.
        EXPECT_FALSE(combo(row, 0)->isEditable());
        EXPECT_EQ(combo(row, 0)->currentIndex(), -1);  // nothing read yet
    }
    // The lora-nid editor caps its text at 8 characters.
    EXPECT_EQ(line(QStringLiteral("lora-nid"))->maxLength(), 8);
    EXPECT_NE(line(kName), nullptr);
    EXPECT_NE(line(kCal, 1), nullptr);
}

TEST_F(ParamGridTest, ValuesFromOutsideRaiseNoCommit) {
    // The spy is attached before any setValue, so it would catch a commit raised by a value set
    // from outside.
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    grid_->setValue(kIp, 0, QStringLiteral("192.168.1.7"));
    grid_->setValue(k485, 0, QStringLiteral("115200"));
    grid_->setValue(k485, 1, QStringLiteral("EVEN"));
    grid_->setValue(kCal, 1, QStringLiteral("12"));
    EXPECT_EQ(grid_->value(kIp, 0), QStringLiteral("192.168.1.7"));
    // values returns one string per editor. The two editors never set read back as empty strings.
    EXPECT_EQ(grid_->values(k485), QStringList({"115200", "EVEN", "", ""}));
    EXPECT_EQ(grid_->value(kCal, 1), QStringLiteral("12"));
    // Passing through the editors without changing anything commits nothing.
    focus(line(kIp));
    focus(combo(k485, 0));
    focus(other_);
    // Focus passed through a line edit and a combo box, yet nothing was committed because neither
    // text changed.
    EXPECT_EQ(spy.count(), 0);
    // Unknown rows and editors are ignored.
    grid_->setValue(QStringLiteral("nope"), 0, QStringLiteral("x"));
    grid_->setValue(kIp, 3, QStringLiteral("x"));
    // An out-of-range read yields a null QString rather than failing.
    EXPECT_EQ(grid_->value(kIp, 3), QString());
}

TEST_F(ParamGridTest, ComboShowsAValueItsListLacks) {
    // 1200 is absent from this row's list, which starts at 9600, so the combo box must add an
    // entry to show it.
    grid_->setValue(QStringLiteral("rs485-from-9600"), 0, QStringLiteral("1200"));
    QComboBox* c = combo(QStringLiteral("rs485-from-9600"), 0);
    EXPECT_EQ(c->currentText(), QStringLiteral("1200"));
    const int withExtra = c->count();
    grid_->setValue(QStringLiteral("rs485-from-9600"), 0, QStringLiteral("9600"));
    EXPECT_EQ(c->currentText(), QStringLiteral("9600"));
    // 9600 is a listed rate, so the temporary entry is dropped: count falls from withExtra back to
    // the list's nine.
    EXPECT_EQ(c->count(), withExtra - 1);  // the extra entry went with the value
    // An empty value clears the selection to index -1 instead of adding an empty entry.
    grid_->setValue(k485, 1, QString());
    EXPECT_EQ(combo(k485, 1)->currentIndex(), -1);
}

TEST_F(ParamGridTest, EnterCommits) {
    grid_->setValue(kIp, 0, QStringLiteral("192.168.1.7"));
    // The spy is created after setValue, so only the edits below are counted.
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    QLineEdit* e = line(kIp);
    focus(e);
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(spy.count(), 0);  // typing is not committing
    QTest::keyClick(e, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(kIp, 0, QStringLiteral("10.0.0.9")));
    // Enter again: an explicit request (a retry), committed again.
    QTest::keyClick(e, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(kIp, 0, QStringLiteral("10.0.0.9")));
    // Leaving afterwards does not commit the same text a third time.
    focus(other_);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ParamGridTest, LeavingAChangedEditorCommitsOnce) {
    // Both calibration editors get values first, so the commit below concerns editor 1 alone.
    grid_->setValue(kCal, 0, QStringLiteral("1000"));
    grid_->setValue(kCal, 1, QStringLiteral("0"));
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    QLineEdit* e = line(kCal, 1);
    focus(e);
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("35"));
    QTest::keyClick(e, Qt::Key_Tab);  // on to the next row's editor, in the grid's order
    // Tab order runs from kCal's second editor to the first editor of voltage1-calibration, which
    // the grid places next.
    EXPECT_TRUE(line(QStringLiteral("voltage1-calibration"))->hasFocus());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(kCal, 1, QStringLiteral("35")));
    focus(e);
    focus(other_);
    EXPECT_EQ(spy.count(), 0);  // unchanged since the commit
    // Typing and typing back to the same text is no change.
    focus(e);
    // End and Backspace remove the trailing 5 and typing 5 restores 35. Only the resulting text
    // counts, not the keystrokes.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, QStringLiteral("5"));
    focus(other_);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ParamGridTest, PopupsAndOtherWindowsDoNotEndTheEdit) {
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    QLineEdit* e = line(kName);
    focus(e);
    QTest::keyClicks(e, QStringLiteral("pump"));
    // Focus-out events with these two reasons are sent straight to the editor, as when a popup
    // opens or another window takes over. The grid must treat the edit as still going on.
    for (auto reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(e, &out);
    }
    EXPECT_EQ(spy.count(), 0);
    focus(other_);
    ASSERT_EQ(spy.count(), 1);
    // The editor started empty, so the committed text is just what was typed.
    EXPECT_EQ(spy.takeFirst(), commitOf(kName, 0, QStringLiteral("pump")));
}

TEST_F(ParamGridTest, ComboCommitsAPickedItemAndKeyStepsOnLeaving) {
    grid_->setValue(k485, 0, QStringLiteral("9600"));
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    QComboBox* c = combo(k485, 0);
    // Picked from the list.
    c->setCurrentIndex(c->findText(QStringLiteral("19200")));
    emit c->activated(c->currentIndex());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(k485, 0, QStringLiteral("19200")));
    // Stepping with the arrow keys through a closed box writes nothing yet.
    focus(c);
    // From 19200 (index 7), two Down presses reach 38400 and then 43000 (index 9). The box only
    // moves, without committing.
    QTest::keyClick(c, Qt::Key_Down);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(c->currentText(), QStringLiteral("43000"));
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(c, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(k485, 0, QStringLiteral("43000")));
    // Up steps back to 38400. Leaving commits it because it differs from the 43000 committed by
    // Return.
    QTest::keyClick(c, Qt::Key_Up);
    focus(other_);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst(), commitOf(k485, 0, QStringLiteral("38400")));
}

TEST_F(ParamGridTest, WheelNeverChangesAComboBox) {
    grid_->setValue(k485, 1, QStringLiteral("NONE"));
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    QComboBox* c = combo(k485, 1);
    const QPointF at = QPointF(c->rect().center());
    // An angle delta of -120 is one wheel notch. Sent directly to the box, it would step NONE to
    // ODD if the box accepted wheel input.
    QWheelEvent wheel(at, c->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &wheel);
    EXPECT_EQ(c->currentText(), QStringLiteral("NONE"));
    focus(other_);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ParamGridTest, PasswordsAreMaskedUntilRevealed) {
    grid_->setValue(kPwd, 0, QStringLiteral("s3cret"));
    for (const auto& def : GridRowDefs()) {
        QLineEdit* e = line(def.name());
        if (!e) continue;
        // For every row whose first editor is a line edit, masking must match IsPasswordRow
        // exactly, with no extra or missing rows.
        EXPECT_EQ(e->echoMode() == QLineEdit::Password, IsPasswordRow(def.name())) << def.Name;
    }
    for (const char* row : {"password", "ap-password", "sta-password",
                            "apn-password", "web-password"})
        EXPECT_TRUE(grid_->isPasswordRow(QLatin1String(row))) << row;
    EXPECT_FALSE(grid_->isPasswordRow(QStringLiteral("ap-ssid")));

    QLineEdit* e = line(kPwd);
    // In Password echo mode the displayed text is mask characters, so the plain value cannot
    // appear in it.
    EXPECT_EQ(e->displayText().contains(QStringLiteral("s3cret")), false);
    EXPECT_EQ(grid_->value(kPwd, 0), QStringLiteral("s3cret"));  // the value itself is intact
    // The reveal control is a QAction owned by the line edit, named after the row control with a
    // _Reveal suffix.
    auto* reveal = e->findChild<QAction*>(RowControlName(kPwd) + QStringLiteral("_Reveal"));
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    EXPECT_TRUE(grid_->isPasswordRevealed(kPwd));
    EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(e->displayText(), QStringLiteral("s3cret"));
    // A second trigger toggles the mask back on, so the action works as a checkable switch.
    reveal->trigger();
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    grid_->setPasswordRevealed(kPwd, true);
    // Setting the revealed state through the grid also updates the action's checked state, keeping
    // both in agreement.
    EXPECT_TRUE(reveal->isChecked());
    // Revealing a row that is no password does nothing.
    grid_->setPasswordRevealed(kName, true);
    EXPECT_FALSE(grid_->isPasswordRevealed(kName));
}

TEST_F(ParamGridTest, FailedMarkUntilTheNextValueOrCommit) {
    grid_->setValue(kIp, 0, QStringLiteral("10.0.0.1"));
    QLineEdit* e = line(kIp);
    const QColor normal = e->palette().color(QPalette::Base);
    grid_->setFailed(kIp, 0);
    EXPECT_TRUE(grid_->isFailed(kIp, 0));
    // The mark shows both as a dynamic property and as a changed Base palette colour.
    EXPECT_TRUE(e->property("writeFailed").toBool());
    const QColor marked = e->palette().color(QPalette::Base);
    EXPECT_NE(marked, normal);
    EXPECT_GT(marked.red(), marked.green());  // reddish
    // Marks are kept per editor: the same row's other index and other rows stay unmarked.
    EXPECT_FALSE(grid_->isFailed(kIp, 1));
    EXPECT_FALSE(grid_->isFailed(kName, 0));

    // Setting a value clears the mark even when the text is identical to the current one.
    grid_->setValue(kIp, 0, QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(grid_->isFailed(kIp, 0));
    EXPECT_EQ(e->palette().color(QPalette::Base), normal);

    // A failed editor commits even unchanged on leaving: the user retries.
    grid_->setFailed(kIp, 0);
    QSignalSpy spy(grid_, &ParamGrid::editCommitted);
    focus(e);
    focus(other_);
    ASSERT_EQ(spy.count(), 1);
    // The text is unchanged, yet leaving commits because the editor was marked. The commit then
    // clears the mark.
    EXPECT_EQ(spy.takeFirst(), commitOf(kIp, 0, QStringLiteral("10.0.0.1")));
    EXPECT_FALSE(grid_->isFailed(kIp, 0));

    // Combo boxes carry the mark too.
    grid_->setFailed(k485, 2);
    EXPECT_TRUE(combo(k485, 2)->property("writeFailed").toBool());
    // setFailed with false clears the mark directly, without a new value or commit.
    grid_->setFailed(k485, 2, false);
    EXPECT_FALSE(combo(k485, 2)->property("writeFailed").toBool());
}

TEST_F(ParamGridTest, RowsAndCategoriesShownByName) {
    grid_->setRowVisible(kIp, false);
    EXPECT_FALSE(grid_->isRowVisible(kIp));
    EXPECT_FALSE(grid_->visibleRowNames().contains(kIp));
    // The editors go with the row, so Tab never lands in a hidden one.
    EXPECT_TRUE(waitFor([&] { return !line(kIp)->isVisible(); }));
    grid_->setRowVisible(kIp, true);
    EXPECT_TRUE(waitFor([&] { return line(kIp)->isVisible(); }));

    const QString cat = GridCategoryOf(kIp);
    // Collapsing the category hides the row's editors just as hiding the row does.
    grid_->setCategoryExpanded(cat, false);
    EXPECT_TRUE(waitFor([&] { return !line(kIp)->isVisible(); }));
    grid_->setCategoryExpanded(cat, true);
    grid_->setCategoryVisible(cat, false);
    EXPECT_FALSE(grid_->isCategoryVisible(cat));
    // visibleRowNames combines the row's own state with its category's, while isRowVisible reports
    // only the row's own state.
    EXPECT_FALSE(grid_->visibleRowNames().contains(kIp));
    EXPECT_TRUE(grid_->isRowVisible(kIp));  // the row's own state is kept

    grid_->setEditorCaption(kCal, 0, QStringLiteral("Temperature slope"));
    grid_->setEditorCaption(kCal, 1, QStringLiteral("offset"));
    EXPECT_EQ(grid_->editorCaption(kCal, 1), QStringLiteral("offset"));
    // Each editor's caption is a QLabel named after the editor with a _Caption suffix, and it
    // follows setEditorCaption.
    auto* label = window_.findChild<QLabel*>(ParamGrid::editorName(kCal, 1) + QStringLiteral("_Caption"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("offset"));
    grid_->setCategoryCaption(QStringLiteral("cxVerticalGridPCatRowCalibration"),
                              QStringLiteral("Calibration"));
    EXPECT_EQ(grid_->categoryCaption(QStringLiteral("cxVerticalGridPCatRowCalibration")),
              QStringLiteral("Calibration"));
}

// ---- what each model shows ----

struct ModelCase {
    // code is passed to BuildRegisterMap as the model number; sensors is a letter list read by
    // TSensorFlags::FromLetters.
    int code;
    const char* sensors;
};

TEST_F(ParamGridTest, EachModelShowsExactlyItsMappedRows) {
    const ModelCase cases[] = {{11, ""},        {12, ""},        {13, "V,V"}, {13, "A,A"},
                               {14, "A,A"},     {15, ""},        {16, ""},    {17, "A,V,A,V"},
                               {18, "V,V,V,V"}, {19, "A,A,A,A"}, {20, "V"},   {20, "A"}};
    // All cases share one grid, so each ApplyGridVisibility must also undo what the previous case
    // showed.
    for (const auto& c : cases) {
        const auto map = BuildRegisterMap(c.code, TSensorFlags::FromLetters(QLatin1String(c.sensors)));
        ApplyGridVisibility(*grid_, *map);
        QStringList expected;
        for (const TGridRowDef* r : map->rows())
            if (grid_->isCategoryVisible(GridCategoryOf(r->name()))) expected << r->name();
        QStringList mapped;
        for (const TGridRowDef* r : map->rows()) mapped << r->name();
        // Every mapped row sits in a shown category, and nothing else shows.
        EXPECT_EQ(expected, mapped) << c.code << " " << c.sensors;
        EXPECT_EQ(grid_->visibleRowNames(), mapped) << c.code << " " << c.sensors;
        // Category visibility must match GridCategoriesShown for the model, whether or not the
        // category holds mapped rows.
        for (const QString& cat : grid_->categoryNames())
            EXPECT_EQ(grid_->isCategoryVisible(cat), GridCategoriesShown(c.code).contains(cat))
                << c.code << " " << cat.toStdString();
    }
}

// The calls run in order on one grid, so each check also covers switching away from the model
// shown before it.
TEST_F(ParamGridTest, ModelVisibilityEdgeCases) {
    auto show = [&](int code, const char* sensors) {
        ApplyGridVisibility(*grid_,
                            *BuildRegisterMap(code, TSensorFlags::FromLetters(QLatin1String(sensors))));
    };
    const QString more = QStringLiteral("cxVerticalGridPCatRowMore");
    show(18, "V,V,V,V");
    EXPECT_FALSE(grid_->isCategoryVisible(more));
    // lora-mode keeps its own visible state while its category is hidden, as isRowVisible ignores
    // the category.
    EXPECT_TRUE(grid_->isRowVisible(QStringLiteral("lora-mode")));
    show(19, "A,A,A,A");
    EXPECT_FALSE(grid_->isCategoryVisible(more));
    for (const char* row : {"lora-nid", "lora-aid"})
        EXPECT_TRUE(grid_->visibleRowNames().contains(QLatin1String(row))) << row;
    for (const char* row :
         {"lora-mode", "lora-address", "lora-fec",
          "lora-point-address", "lora-point-channel"})
        EXPECT_FALSE(grid_->visibleRowNames().contains(QLatin1String(row))) << row;
    show(13, "A,A");
    EXPECT_TRUE(grid_->isRowVisible(QStringLiteral("current1-calibration")));
    EXPECT_FALSE(grid_->isRowVisible(QStringLiteral("voltage1-calibration")));
    EXPECT_TRUE(grid_->isCategoryVisible(QStringLiteral("cxVerticalGridPCatRowCalibration")));
    show(11, "");
    // Model 11 hides the Calibration category that model 13 had shown just before.
    EXPECT_FALSE(grid_->isCategoryVisible(QStringLiteral("cxVerticalGridPCatRowCalibration")));
    show(20, "V");
    EXPECT_EQ(grid_->isCategoryVisible(QStringLiteral("cxVerticalGridPCatRowSocket")), true);
    EXPECT_EQ(grid_->isCategoryVisible(QStringLiteral("cxVerticalGridPCatRowTCPC")), false);
    // Model 20 shows the rs485-from-9600 row in place of k485.
    EXPECT_TRUE(grid_->isRowVisible(QStringLiteral("rs485-from-9600")));
    EXPECT_FALSE(grid_->isRowVisible(k485));
}

}  // namespace

TEST_F(ParamGridTest, ANarrowGridKeepsTheRoomASerialRowsEditorsNeed) {
    // The parameter page of the main window leaves the grid about 620 pixels.
    window_.resize(640, 700);
    // Waiting until the viewport is narrower than the window ensures the resize has reached the
    // grid. The extra processEvents lets any pending layout finish.
    ASSERT_TRUE(waitFor([&] { return grid_->viewport()->width() < 640; }));
    QCoreApplication::processEvents();
    QWidget* strip = grid_->rowWidget(k485);
    ASSERT_NE(strip, nullptr);
    // The row's strip must not be squeezed below the width its minimum size hint asks for.
    EXPECT_GE(strip->width(), strip->minimumSizeHint().width());
    // The four editors sit side by side without covering each other.
    for (int i = 0; i + 1 < grid_->editorCount(k485); ++i) {
        const QWidget* a = grid_->editor(k485, i);
        const QWidget* b = grid_->editor(k485, i + 1);
        // The x just past editor i's right edge, in strip coordinates, must not exceed editor
        // i+1's left edge. With four editors the pairs 0-1, 1-2 and 2-3 are checked.
        EXPECT_LE(a->mapTo(strip, QPoint(a->width(), 0)).x(), b->mapTo(strip, QPoint(0, 0)).x()) << i;
    }
}
