// The product selection window: the transducer boxes per model, the bilingual
// messages, the chosen code and flags, "关闭".

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "WindowFixture.h"
#include "ui/mainwindow/FrmSelect.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// A global, because the hook is a plain function pointer. It is cleared in SetUp and again just
// before each confirm.
QStringList g_messages;
void takeMessage(TFrmSelect*, const QString& text) { g_messages << text; }

// The fixture owns the selection window and routes its messages to g_messages instead of a box. It
// shows the form once and keeps pointers to the product box and the four transducer boxes.
class SelectTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_messages.clear();
        w.setMessageHook(&takeMessage);
        w.FormShow();
        product = child<QComboBox>(&w, "cbbProductType");
        const char* names[4] = {"cbbTransducerType", "cbbTransducerType2", "cbbTransducerType3",
                                "cbbTransducerType4"};
        for (int k = 0; k < 4; ++k) boxes[k] = child<QComboBox>(&w, names[k]);
    }
    // The product index is the model minus 11; for example, 17 gives index 7. Transducer values
    // are 1-based and go to the boxes in order, at most four of them.
    void choose(int model, std::initializer_list<int> transducers) {
        product->setCurrentIndex(model - 11);
        int k = 0;
        for (int t : transducers) boxes[k++]->setCurrentIndex(t - 1);
    }
    void sure() { child<QPushButton>(&w, "cxButtonSure")->click(); }

    TFrmSelect w;
    QComboBox* product = nullptr;
    // Value-initialised to null until SetUp finds the boxes.
    std::array<QComboBox*, 4> boxes{};
};

}  // namespace

// Because index = model − 11, index 2 is model 13 and index 9 is model 20. An index of -1 means no
// model is chosen.
TEST_F(SelectTest, ListsTheTenModelsAndStartsWithNoTransducer) {
    ASSERT_EQ(product->count(), 10);
    EXPECT_EQ(product->itemText(2), QStringLiteral("BETA-NET"));
    EXPECT_EQ(product->itemText(9), QStringLiteral("EPSILON"));
    EXPECT_EQ(product->currentIndex(), -1);
    EXPECT_FALSE(boxes[0]->isEnabled());
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(boxes[k]->isHidden());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Select Production Type"));
}

// shownBoxes counts the first box too: with 4, boxes 2 to 4 show; with 1, all three stay hidden.
// items lists the first box's entries; an empty list goes with a disabled box.
TEST_F(SelectTest, TransducerBoxesFollowTheModel) {
    struct Case {
        int model;
        bool box1Enabled;
        int shownBoxes;
        QStringList items;
    };
    const Case cases[] = {
        {11, false, 1, {}},
        {13, true, 1, {QStringLiteral("Amperemeter*2"), QStringLiteral("Voltmeter*2")}},
        {14, true, 1, {QStringLiteral("Amperemeter*2"), QStringLiteral("Voltmeter*2")}},
        {16, false, 1, {}},
        {17, true, 4, {QStringLiteral("Amperemeter"), QStringLiteral("Voltmeter")}},
        {19, true, 4, {QStringLiteral("Amperemeter"), QStringLiteral("Voltmeter")}},
        {20, true, 1, {QStringLiteral("Amperemeter*1"), QStringLiteral("Voltmeter*1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        product->setCurrentIndex(c.model - 11);
        EXPECT_EQ(boxes[0]->isEnabled(), c.box1Enabled);
        QStringList items;
        for (int i = 0; i < boxes[0]->count(); ++i) items << boxes[0]->itemText(i);
        EXPECT_EQ(items, c.items);
        for (int k = 1; k < 4; ++k) EXPECT_EQ(!boxes[k]->isHidden(), k < c.shownBoxes);
    }
}

// After four transducers are chosen for model 17, choosing index 0 (model 11) has to hide boxes 2
// to 4 again, empty and disable the first box, and reset its label.
TEST_F(SelectTest, SwitchingFromDeltaCellToAlphaNetHidesBoxesTwoToFour) {
    choose(17, {1, 2, 1, 2});
    product->setCurrentIndex(0);
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(boxes[k]->isHidden());
    EXPECT_FALSE(boxes[0]->isEnabled());
    EXPECT_EQ(boxes[0]->count(), 0);
    EXPECT_EQ(child<QLabel>(&w, "cxLabel2")->text(), QStringLiteral("Transducer"));
}

// Model 0 stands for index -1. Each message joins Chinese and English with "\r". The message names
// the first box left empty; for example, model 18 with two choices asks for transducer 3. A result
// and product code of 0 mean the window stays open without a choice.
TEST_F(SelectTest, MissingChoicesBringTheBilingualMessageAndKeepTheWindow) {
    struct Case {
        int model;  // 0: none chosen
        std::vector<int> transducers;
        QString message;
    };
    const Case cases[] = {
        {0, {}, QStringLiteral("请选择产品型号\rPlease select production type")},
        {13, {}, QStringLiteral("请选择传感器配件\rPlease select transducer")},
        {20, {}, QStringLiteral("请选择传感器配件\rPlease select transducer")},
        {17, {}, QStringLiteral("请选择传感器配件1\rPlease select transducer1")},
        {18, {1, 2}, QStringLiteral("请选择传感器配件3\rPlease select transducer3")},
        {19, {1, 2, 2}, QStringLiteral("请选择传感器配件4\rPlease select transducer4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        w.FormShow();
        product->setCurrentIndex(c.model ? c.model - 11 : -1);
        for (size_t k = 0; k < c.transducers.size(); ++k) boxes[k]->setCurrentIndex(c.transducers[k] - 1);
        // Cleared after the choices are made, so only what confirm reports is counted, and that
        // must be exactly one message.
        g_messages.clear();
        sure();
        ASSERT_EQ(g_messages.size(), 1);
        EXPECT_EQ(g_messages[0], c.message);
        EXPECT_EQ(w.result(), 0);
        EXPECT_EQ(w.productCode(), 0);
    }
}

// Transducer 1 sets an Eletric flag and 2 a Voltage flag. The "*2" models 13 and 14 set inputs 1
// and 2 from one box, model 20 only input 1, and model 17 takes one box per input; for example,
// {1, 2, 2, 1} gives Eletric {t, f, f, t} and Voltage {f, t, t, f}.
TEST_F(SelectTest, ConfirmedChoiceGivesCodeAndFlags) {
    struct Case {
        int model;
        std::vector<int> transducers;
        std::array<bool, 4> eletric, voltage;
    };
    const Case cases[] = {
        {13, {1}, {true, true, false, false}, {false, false, false, false}},
        {14, {2}, {false, false, false, false}, {true, true, false, false}},
        {17, {1, 2, 2, 1}, {true, false, false, true}, {false, true, true, false}},
        {20, {2}, {false, false, false, false}, {true, false, false, false}},
        {11, {}, {false, false, false, false}, {false, false, false, false}},
        {16, {}, {false, false, false, false}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        w.FormShow();
        product->setCurrentIndex(c.model - 11);
        for (size_t k = 0; k < c.transducers.size(); ++k) boxes[k]->setCurrentIndex(c.transducers[k] - 1);
        sure();
        EXPECT_TRUE(g_messages.isEmpty());
        EXPECT_EQ(w.result(), c.model);
        EXPECT_EQ(w.productCode(), c.model);
        EXPECT_EQ(w.flags().Eletric, c.eletric);
        EXPECT_EQ(w.flags().Voltage, c.voltage);
    }
}

// execSelect blocks in a modal loop, so the clicks are queued with a zero timer that fires once
// the loop runs. Close must return 0, emit programEndRequested and mark the window as closed by
// the user.
TEST_F(SelectTest, CloseEndsWithNoModelAndAsksTheProgramToEnd) {
    bool endAsked = false;
    QObject::connect(&w, &TFrmSelect::programEndRequested, [&] { endAsked = true; });
    QTimer::singleShot(0, &w, [&] {
        product->setCurrentIndex(0);
        child<QPushButton>(&w, "cxButtonClose")->click();
    });
    EXPECT_EQ(w.execSelect(), 0);
    EXPECT_TRUE(endAsked);
    EXPECT_TRUE(w.closedByUser());
}

// The same queued pattern: a confirmed model 13 with transducer 1 must come back as the loop's
// result.
TEST_F(SelectTest, ModalRunReturnsTheCode) {
    QTimer::singleShot(0, &w, [&] {
        choose(13, {1});
        sure();
    });
    EXPECT_EQ(w.execSelect(), 13);
    EXPECT_FALSE(w.closedByUser());
}

// Without the hook a real message box opens. The timer finds it as the active modal widget, reads
// Qt's message label and closes it. If no box is open when the timer fires, shown stays empty. The
// box shows "\n" between the two languages, while lastMessage keeps "\r".
TEST_F(SelectTest, TheMessageBoxShowsBothLanguagesOnTwoLines) {
    w.setMessageHook(nullptr);
    QString shown;
    QTimer::singleShot(0, &w, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) shown = label->text();
        box->close();
    });
    sure();  // no model chosen
    EXPECT_EQ(shown, QStringLiteral("请选择产品型号\nPlease select production type"));
    EXPECT_EQ(w.lastMessage(), QStringLiteral("请选择产品型号\rPlease select production type"));
}
