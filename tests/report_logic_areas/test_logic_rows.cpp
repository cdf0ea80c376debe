// The logic instruction rows against kvtio-sim: choosing a condition, input,
// output, action and threshold and pressing Set writes the exact frame;
// unticking clears the instruction; a read-all shows the rows back.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "CfgWinFixture.h"
#include "config/ConfigText.h"
#include "i18n/ResStrings.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Expands to two statements: it declares the fixture named by w, then skips the test when the
// simulator cannot start. It must sit at statement level at the top of a test body, because
// GTEST_SKIP returns from the enclosing function and the declared name stays in scope for the rest
// of the test.
#define START(w, model, sensors) \
    CfgWin w;                    \
    if (!(w).start(model, sensors)) GTEST_SKIP() << "simulator did not start: " << (w).e.error.toStdString()

// What the user does in a combo box: picks an entry.
void choose(QComboBox* box, int index) {
    // A fatal assertion inside this void helper returns only from the helper. A disabled box or an
    // out-of-range index is reported as a failure, but the calling test goes on with the box
    // unchanged.
    ASSERT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    ASSERT_LT(index, box->count()) << box->objectName().toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt emits for user interaction. Emitting
    // it here makes the row react as it would to a real pick, such as refilling the input list
    // when the condition changes.
    emit box->activated(index);
}

// One row's choices, given as combo indices. An input or action of -1 leaves that box untouched,
// and a null threshold leaves the edit as it is, so a row can be sent with the fields its
// condition disables.
struct TRowInput {
    int condition, input, output, action;
    const char* threshold;
};

void fill(TFrameLogicCmd* r, const TRowInput& in) {
    // Clicks only when the row is unticked, because a click on a ticked row would untick it, and
    // on a live page that sends the all-zero frame that clears the instruction.
    if (!r->cxCheckBoxEnable()->isChecked()) r->cxCheckBoxEnable()->click();
    // The condition is chosen first because choosing it refills the input list and drops any input
    // already picked, as RowsNamesTagsAndLists checks.
    choose(r->cxComboBoxCondition(), in.condition);
    if (in.input >= 0) choose(r->cxComboBoxInput(), in.input);
    choose(r->cxComboBoxOutput(), in.output);
    if (in.action >= 0) choose(r->cxComboBoxOutputAction(), in.action);
    if (in.threshold) {
        // keyClicks types character by character through the edit's key handling, so the old text
        // is cleared first or the new characters would be appended to it.
        r->cxTextEditThreshold()->clear();
        QTest::keyClicks(r->cxTextEditThreshold(), QString::fromUtf8(in.threshold));
    }
}

}  // namespace

// Builds a model 11 page without a device link and checks the eight rows, their names and Tags,
// their initial disabled state and their list sizes. A model 13 page then shows how the condition
// choice drives the input list and the enabled fields.
TEST(LogicRows, RowsNamesTagsAndLists) {
    TDeviceSession session;
    TParamConfigArea area(&session, 11, TSensorFlags::FromLetters(QStringLiteral("-,-,-,-")));
    TLogicCmdArea* logic = area.logicArea();
    ASSERT_EQ(logic->FLogicDictionary().size(), 8);
    for (int i = 0; i < 8; ++i) {
        // The dictionary is keyed by each row's first holding register: row i starts at 142 + 4 *
        // i, four registers per row, so row 7 sits at 170.
        TFrameLogicCmd* r = logic->FLogicDictionary().value(quint16(142 + 4 * i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->objectName(), QStringLiteral("C%1").arg(i));
        EXPECT_EQ(r->property("Tag").toInt(), i);
        EXPECT_EQ(r->cxCheckBoxEnable()->property("Tag").toInt(), i);
        EXPECT_EQ(r->cxButtonLogic()->property("Tag").toInt(), i);
        EXPECT_FALSE(r->cxCheckBoxEnable()->isChecked());
        EXPECT_FALSE(r->cxComboBoxCondition()->isEnabled());
        EXPECT_FALSE(r->cxTextEditThreshold()->isEnabled());
        EXPECT_FALSE(r->cxTextEditReserved()->isEnabled());
        EXPECT_EQ(r->cxComboBoxOutput()->count(), 8);
        EXPECT_EQ(r->cxComboBoxCondition()->count(), 3);
        EXPECT_EQ(r->cxComboBoxOutputAction()->count(), 3);
    }
    for (const char* n : {"cxLabelNo", "cxLabelCondition", "cxLabelInput", "cxLabelOutput",
                          "cxLabelOutputAction", "cxLabelThreshold", "cxLabelReserved"})
        EXPECT_FALSE(logic->findChild<QLabel*>(QLatin1String(n))->text().isEmpty()) << n;

    // Model 13 with two voltage sensors has 4 outputs and 5 conditions, where model 11 has 8
    // outputs and 3 conditions.
    TParamConfigArea area13(&session, 13, TSensorFlags::FromLetters(QStringLiteral("V,V,-,-")));
    TFrameLogicCmd* r = area13.logicArea()->row(0);
    EXPECT_EQ(r->cxComboBoxOutput()->count(), 4);
    EXPECT_EQ(r->cxComboBoxCondition()->count(), 5);
    // The condition change refills the inputs and sets what is enabled.
    r->cxCheckBoxEnable()->click();
    choose(r->cxComboBoxCondition(), 2);
    EXPECT_EQ(r->cxComboBoxInput()->count(), 5);
    EXPECT_TRUE(r->cxComboBoxOutputAction()->isEnabled());
    EXPECT_TRUE(r->cxTextEditThreshold()->isEnabled());
    choose(r->cxComboBoxInput(), 1);
    // Condition 0 shortens the input list from 5 to 4 entries, clears the input pick, and disables
    // both the action and the threshold.
    choose(r->cxComboBoxCondition(), 0);
    EXPECT_EQ(r->cxComboBoxInput()->count(), 4);
    EXPECT_EQ(r->cxComboBoxInput()->currentIndex(), -1) << "the input choice is dropped";
    EXPECT_FALSE(r->cxComboBoxOutputAction()->isEnabled());
    EXPECT_FALSE(r->cxTextEditThreshold()->isEnabled());
    // Condition 4 keeps 4 inputs and enables the action but not the threshold, the same
    // combination Model13SetClearAndReadBack sends for a button row.
    choose(r->cxComboBoxCondition(), 4);
    EXPECT_EQ(r->cxComboBoxInput()->count(), 4);
    EXPECT_TRUE(r->cxComboBoxOutputAction()->isEnabled());
    EXPECT_FALSE(r->cxTextEditThreshold()->isEnabled());
    // Unticking turns every choice off.
    r->cxCheckBoxEnable()->click();
    EXPECT_FALSE(r->cxComboBoxCondition()->isEnabled());
    EXPECT_FALSE(r->cxComboBoxOutput()->isEnabled());
}

// Sets three rows on a live model 13 link and checks that each refused case writes nothing and
// raises exactly one warning of its kind. It then clears a row by unticking it and reads
// everything back into a new page.
TEST(LogicRows, Model13SetClearAndReadBack) {
    START(w, 13, QStringLiteral("V,V,-,-"));
    TLogicCmdArea* logic = w.area->logicArea();
    // Opens the condition area so the rows are shown before they are filled.
    w.area->cxCheckBoxCondition()->click();

    // At or above 5.5 V on voltage2: close DO-2.
    TFrameLogicCmd* r0 = logic->row(0);
    fill(r0, {2, 2, 1, 1, "5.5"});
    r0->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(1));
    // A Modbus write-multiple-registers frame to unit 1: four registers from 0x008E (142, row 0)
    // with eight data bytes. The threshold 5.5 is stored as 5500 (0x157C), and the low byte of the
    // first register holds output index 1 (DO-2).
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 8E 00 04 08 59 01 02 03 15 7C 00 00"));

    // Temperature limits: 200 is the top, 200.5 is refused with its warning.
    TFrameLogicCmd* r1 = logic->row(1);
    fill(r1, {3, 0, 0, 0, "200.5"});
    r1->cxButtonLogic()->click();
    // idle() shows that the refused Set queued nothing; the refusal raises only the
    // temperature-range warning.
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.e.warnings().count(WarnTempRange), 1);
    r1->cxTextEditThreshold()->setText(QStringLiteral("-100"));
    r1->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(2));
    // Row 1 starts at 0x0092 (146). A temperature threshold is stored as (t + 100) * 100, so -100,
    // the bottom of its range, becomes raw 0.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 92 00 04 08 50 00 01 04 00 00 00 00"));

    // A threshold condition without an action: refused.
    TFrameLogicCmd* r2 = logic->row(2);
    // Action -1 leaves the action box with no pick while condition 2 requires one, so Set is
    // refused with WarnChooseAction.
    fill(r2, {2, 3, 0, -1, "1"});
    r2->cxButtonLogic()->click();
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.e.warnings().count(WarnChooseAction), 1);
    // ... nor without an input.
    choose(r2->cxComboBoxCondition(), 3);
    choose(r2->cxComboBoxOutputAction(), 0);
    r2->cxButtonLogic()->click();
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.e.warnings().count(WarnChooseInput), 1);

    // Button 3 reverses DO-4.
    fill(r2, {4, 2, 3, 2, nullptr});
    r2->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(3));
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 96 00 04 08 32 03 03 FF 00 00 00 00"));
    // Row 2's block starts at 150 = 142 + 4 * 2, and the simulator holds the first two words of
    // the frame as sent.
    EXPECT_EQ(w.holding(150), 0x3203);
    EXPECT_EQ(w.holding(151), 0x03FF);

    // Unticking row 3 clears its instruction on the module; ticking sends nothing.
    r2->cxCheckBoxEnable()->click();
    ASSERT_TRUE(w.waitWrites(4));
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 96 00 04 08 00 00 00 00 00 00 00 00"));
    r2->cxCheckBoxEnable()->click();
    EXPECT_TRUE(w.idle());
    // An unticked row's Set does nothing.
    logic->row(5)->cxButtonLogic()->click();
    EXPECT_TRUE(w.idle());
    // Four writes in all: rows 0, 1 and 2, plus the clearing frame. The refused Sets, the re-tick
    // and row 5 added none.
    EXPECT_EQ(w.writes.size(), 4);

    // Row 0 was not touched by the later steps: register 144 holds the 5500 threshold, and
    // register 150, row 2's first register, is zero after the clear.
    EXPECT_EQ(w.holding(142), 0x5901);
    EXPECT_EQ(w.holding(143), 0x0203);
    EXPECT_EQ(w.holding(144), 0x157C);
    EXPECT_EQ(w.holding(150), 0);

    // newArea builds a second page on the same session. The read-all fills controls that were
    // never typed into, so the checks below prove the values came from the simulator.
    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    TLogicCmdArea* back = fresh->logicArea();
    TFrameLogicCmd* b0 = back->row(0);
    EXPECT_TRUE(b0->cxCheckBoxEnable()->isChecked());
    EXPECT_EQ(b0->cxComboBoxCondition()->currentIndex(), 2);
    EXPECT_EQ(b0->cxComboBoxInput()->currentText(), b0->cxComboBoxInput()->itemText(2));
    EXPECT_EQ(b0->cxComboBoxInput()->currentIndex(), 2);
    EXPECT_EQ(b0->cxComboBoxOutput()->currentText(), QStringLiteral("DO-2"));
    EXPECT_EQ(b0->cxComboBoxOutputAction()->currentIndex(), 1);
    // The raw 5500 is shown as 5.5, without trailing zeros.
    EXPECT_EQ(b0->cxTextEditThreshold()->text(), QStringLiteral("5.5"));
    EXPECT_EQ(b0->cxTextEditReserved()->text(), QStringLiteral("0"));
    EXPECT_TRUE(b0->cxComboBoxCondition()->isEnabled());
    EXPECT_TRUE(b0->cxComboBoxOutputAction()->isEnabled());
    EXPECT_TRUE(b0->cxTextEditThreshold()->isEnabled());
    TFrameLogicCmd* b1 = back->row(1);
    EXPECT_EQ(b1->cxTextEditThreshold()->text(), QStringLiteral("-100"));
    // Raw 0 on row 1's temperature input reads back as -100 through the offset rule.
    EXPECT_EQ(b1->cxComboBoxInput()->currentIndex(), 0);
    // The cleared row: nothing chosen but DO-1, threshold 0, box clear, all off.
    TFrameLogicCmd* b2 = back->row(2);
    EXPECT_FALSE(b2->cxCheckBoxEnable()->isChecked());
    EXPECT_EQ(b2->cxComboBoxCondition()->currentIndex(), -1);
    EXPECT_EQ(b2->cxComboBoxInput()->currentIndex(), -1);
    EXPECT_EQ(b2->cxComboBoxOutputAction()->currentIndex(), -1);
    EXPECT_EQ(b2->cxComboBoxOutput()->currentText(), QStringLiteral("DO-1"));
    // The same raw 0 that row 1 shows as -100 shows as 0 here, where no input is chosen.
    EXPECT_EQ(b2->cxTextEditThreshold()->text(), QStringLiteral("0"));
    EXPECT_FALSE(b2->cxComboBoxCondition()->isEnabled());
    EXPECT_FALSE(b2->cxComboBoxOutput()->isEnabled());
}

// Model 11 without analog sensors. The last row uses condition 0, which takes no action or
// threshold; a middle row uses condition 2 with an action but no threshold.
TEST(LogicRows, Model11FollowOnTheLastRow) {
    START(w, 11, QString());
    TFrameLogicCmd* r7 = w.area->logicArea()->row(7);
    fill(r7, {0, 7, 7, -1, nullptr});
    EXPECT_FALSE(r7->cxComboBoxOutputAction()->isEnabled());
    r7->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(1));
    // Row 7 starts at 0x00AA, which is 170 = 142 + 4 * 7, the last of the eight blocks. Output
    // index 7 is in the low byte of the first register.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 AA 00 04 08 27 07 01 01 00 00 00 00"));
    // Button 2 on DO-5, disconnect.
    TFrameLogicCmd* r4 = w.area->logicArea()->row(4);
    fill(r4, {2, 1, 4, 0, nullptr});
    r4->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(2));
    // Row 4's block is at 0x009E, which is 158 = 142 + 4 * 4. Output index 4, DO-5, is in the low
    // byte.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 9E 00 04 08 31 04 01 FF 00 00 00 00"));

    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    TFrameLogicCmd* b7 = fresh->logicArea()->row(7);
    EXPECT_TRUE(b7->cxCheckBoxEnable()->isChecked());
    EXPECT_EQ(b7->cxComboBoxCondition()->currentIndex(), 0);
    // Index 7 chosen in fill reads back as the eighth entry, DI-8.
    EXPECT_EQ(b7->cxComboBoxInput()->currentText(), QStringLiteral("DI-8"));
    EXPECT_EQ(b7->cxComboBoxOutput()->currentText(), QStringLiteral("DO-8"));
    EXPECT_FALSE(b7->cxComboBoxOutputAction()->isEnabled());
    EXPECT_FALSE(b7->cxTextEditThreshold()->isEnabled());
    TFrameLogicCmd* b4 = fresh->logicArea()->row(4);
    EXPECT_EQ(b4->cxComboBoxCondition()->currentIndex(), 2);
    EXPECT_EQ(b4->cxComboBoxInput()->currentIndex(), 1);
    EXPECT_EQ(b4->cxComboBoxOutputAction()->currentIndex(), 0);
    EXPECT_TRUE(b4->cxComboBoxOutputAction()->isEnabled());
}

// Model 17 with three current sensors: a current threshold is limited to 20 mA and stored in
// thousandths, and a non-numeric threshold is refused without a write.
TEST(LogicRows, Model17CurrentThreshold) {
    START(w, 17, QStringLiteral("A,A,A,V"));
    TFrameLogicCmd* r0 = w.area->logicArea()->row(0);
    // electricity3 is position 6 of the threshold inputs.
    fill(r0, {3, 6, 2, 0, "20.001"});
    r0->cxButtonLogic()->click();
    EXPECT_TRUE(w.idle());
    // 20.001 is above 20 mA, so Set raises WarnCurrRange and queues nothing.
    EXPECT_EQ(w.e.warnings().count(WarnCurrRange), 1);
    r0->cxTextEditThreshold()->setText(QStringLiteral("20"));
    r0->cxButtonLogic()->click();
    ASSERT_TRUE(w.waitWrites(1));
    // 20 mA is stored as 20000 (0x4E20), the same thousandths scale that turns 5.5 V into 5500.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 8E 00 04 08 62 02 01 04 4E 20 00 00"));
    // A threshold that is not a number: a warning, nothing written.
    r0->cxTextEditThreshold()->setText(QStringLiteral("."));
    r0->cxButtonLogic()->click();
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.e.warnings().count(WarnBadInput), 1);

    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    TFrameLogicCmd* b0 = fresh->logicArea()->row(0);
    EXPECT_TRUE(b0->cxCheckBoxEnable()->isChecked());
    EXPECT_EQ(b0->cxComboBoxCondition()->currentIndex(), 3);
    EXPECT_EQ(b0->cxComboBoxInput()->currentIndex(), 6);
    // The edit shows 20, not ".", because the refused Set left the module's row as it was.
    EXPECT_EQ(b0->cxTextEditThreshold()->text(), QStringLiteral("20"));
    EXPECT_TRUE(b0->cxTextEditThreshold()->isEnabled());
    // Row 1 was never set, so its all-zero block reads back unticked.
    EXPECT_FALSE(fresh->logicArea()->row(1)->cxCheckBoxEnable()->isChecked());
}

// Runs without a link. It switches the published resource texts to Chinese and back while a row
// has choices, and checks that each box keeps its picked index and shows the text of the current
// language.
TEST(LogicRows, LanguageSwitchKeepsTheChoices) {
    TDeviceSession session;
    TParamConfigArea area(&session, 13, TSensorFlags::FromLetters(QStringLiteral("A,A,-,-")));
    TFrameLogicCmd* r = area.logicArea()->row(0);
    r->cxCheckBoxEnable()->click();
    choose(r->cxComboBoxCondition(), 2);
    choose(r->cxComboBoxInput(), 1);
    choose(r->cxComboBoxOutputAction(), 2);

    // The snapshot maps each resource string's name to its Chinese text; PublishResStringTexts
    // makes it current.
    auto chinese = std::make_shared<TResTextSnapshot>();
    chinese->LocaleId = 2052;
    for (const TResString& s : ResourceStrings())
        chinese->Texts.insert(QString::fromUtf8(s.Name), QString::fromUtf8(s.Chinese));
    PublishResStringTexts(chinese);
    // TranslationChanged is called after each publish so that the widgets already built take the
    // new texts; the checks below rely on that order.
    area.TranslationChanged();
    EXPECT_EQ(r->cxComboBoxCondition()->currentText(), QStringLiteral("大于或等于阈值动作"));
    EXPECT_EQ(r->cxComboBoxInput()->currentText(), QStringLiteral("电压1"));
    EXPECT_EQ(r->cxComboBoxOutputAction()->currentText(), QStringLiteral("翻转"));
    EXPECT_EQ(r->cxButtonLogic()->text(), QStringLiteral("设置"));
    EXPECT_EQ(area.findChild<QLabel*>(QStringLiteral("cxLabelCondition"))->text(), QStringLiteral("条件"));
    EXPECT_EQ(area.cxCheckBoxCondition()->text(), QStringLiteral("条件指令"));
    EXPECT_EQ(area.findChild<QCheckBox*>(QStringLiteral("CheckBoxEnableE1"))->text(),
              QStringLiteral("电流主动上报使能"));

    // Publishing nullptr returns to the default English texts, as the checks show. The published
    // texts are not held by this page, so they are reset before the test ends.
    PublishResStringTexts(nullptr);
    area.TranslationChanged();
    // The index stays 2 across both switches, so retranslation relabels the entries in place and
    // keeps the pick.
    EXPECT_EQ(r->cxComboBoxCondition()->currentIndex(), 2);
    EXPECT_EQ(r->cxComboBoxInput()->currentText(), QStringLiteral("voltage1"));
    EXPECT_EQ(r->cxButtonLogic()->text(), QStringLiteral("Set"));
}

// Every entry of every list of every row (the inputs of every condition) fits
// its box in both languages, and the column titles stand over their boxes.
TEST(LogicRows, EveryEntryFitsItsBoxInBothLanguages) {
    // The same Chinese snapshot as in LanguageSwitchKeepsTheChoices.
    auto chinese = std::make_shared<TResTextSnapshot>();
    chinese->LocaleId = 2052;
    for (const TResString& s : ResourceStrings())
        chinese->Texts.insert(QString::fromUtf8(s.Name), QString::fromUtf8(s.Chinese));
    const char* headers[] = {"cxLabelCondition", "cxLabelInput", "cxLabelOutput", "cxLabelOutputAction"};
    for (int model : {11, 13, 17}) {
        TDeviceSession session;
        TParamConfigArea area(&session, model, TSensorFlags::FromLetters(QStringLiteral("A,V,A,V")));
        // The page is resized and shown so its layouts assign real widths to the boxes and titles
        // that the checks compare.
        area.resize(1600, 900);
        area.show();
        for (bool zh : {false, true}) {
            // Each language pass republishes and retranslates, then lets queued layout events run
            // before any width is measured.
            PublishResStringTexts(zh ? chinese : nullptr);
            area.TranslationChanged();
            QApplication::processEvents();
            TFrameLogicCmd* r = area.logicArea()->row(0);
            // Ticking enables the row's boxes so choose can pick conditions. The matching click at
            // the end unticks the row, so each pass starts from the same state.
            r->cxCheckBoxEnable()->click();
            QComboBox* boxes[] = {r->cxComboBoxCondition(), r->cxComboBoxInput(), r->cxComboBoxOutput(),
                                  r->cxComboBoxOutputAction()};
            // Gets the edit-field width from the style's SC_ComboBoxEditField within the box's
            // current rect, which leaves out the arrow and frame. Every item's text advance in the
            // box's font must fit that width.
            auto fits = [&](QComboBox* box) {
                QStyleOptionComboBox opt;
                opt.initFrom(box);
                opt.rect = QRect(QPoint(0, 0), box->size());
                const int field =
                    box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
                for (int i = 0; i < box->count(); ++i)
                    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), field)
                        << "model " << model << ": " << box->objectName().toStdString() << " cuts \""
                        << box->itemText(i).toStdString() << "\"";
            };
            // The input list is refilled for each condition, so every condition is picked in turn.
            // Events are processed so the box settles before the refilled list is measured.
            for (int c = 0; c < r->cxComboBoxCondition()->count(); ++c) {
                choose(r->cxComboBoxCondition(), c);
                QApplication::processEvents();
                fits(r->cxComboBoxInput());
            }
            // The four boxes are then checked with the last condition still chosen.
            for (QComboBox* box : boxes) fits(box);
            // The header follows the boxes.
            for (int i = 0; i < 4; ++i) {
                auto* title = area.findChild<QLabel*>(QLatin1String(headers[i]));
                ASSERT_NE(title, nullptr);
                // Each column title must be exactly as wide as its box and must start within one
                // pixel of it in page coordinates.
                EXPECT_EQ(title->width(), boxes[i]->width()) << headers[i];
                // (the rows sit in a scroll box: a pixel either way is the same column)
                EXPECT_NEAR(title->mapTo(&area, QPoint(0, 0)).x(), boxes[i]->mapTo(&area, QPoint(0, 0)).x(), 1)
                    << headers[i];
            }
            r->cxCheckBoxEnable()->click();
        }
        // Leaves the default texts published when the loop ends, so later tests start in English.
        PublishResStringTexts(nullptr);
    }
}
