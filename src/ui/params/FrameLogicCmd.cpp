/*
 * Builds one row of the logic instruction list. The row holds an enable check box, four fixed-list
 * boxes (condition, input, output, action), a threshold field, a reserved field and a Set button,
 * all tied to the row's tag. The input choices depend on the chosen condition, so the row refills
 * them when the condition shown changes. setRow and row move a TLogicRow in and out, and
 * setEnables gates the editable parts. columnWidths measures the widths that setColumnWidths
 * applies, so that all rows and their titles line up.
 */
#include "ui/params/FrameLogicCmd.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// A fixed-list box that leaves the wheel to the scroll box around the rows
// unless it has the focus, so scrolling over the rows never changes a choice.
class TFixedListCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* e) override {
        if (hasFocus())
            QComboBox::wheelEvent(e);
        else
            e->ignore();
    }
};

QComboBox* combo(const char* name, int width, QWidget* parent) {
    auto* c = new TFixedListCombo(parent);
    // StrongFocus takes focus on a click or a tab but not on the wheel, so a wheel turn over an
    // unfocused box goes on to the scroll box.
    c->setFocusPolicy(Qt::StrongFocus);
    c->setObjectName(QLatin1String(name));
    c->setFixedWidth(width);
    // Long entries (the English conditions) show whole in the list.
    c->view()->setTextElideMode(Qt::ElideNone);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}
}  // namespace

TFrameLogicCmd::TFrameLogicCmd(int productType, int tag, QWidget* parent)
    : QFrame(parent), productType_(productType), tag_(tag) {
    setObjectName(QStringLiteral("C%1").arg(tag));
    setProperty("Tag", tag);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 1, 2, 1);
    l->setSpacing(4);

    // The check box shows the tag counted from 1: tag 0 reads "1".
    enable_ = new QCheckBox(QStringLiteral("%1").arg(tag + 1), this);
    enable_->setObjectName(QStringLiteral("cxCheckBoxEnable"));
    enable_->setProperty("Tag", tag);
    enable_->setFixedWidth(TLogicColumns::Enable);
    condition_ = combo("cxComboBoxCondition", TLogicColumns::Condition, this);
    input_ = combo("cxComboBoxInput", TLogicColumns::Input, this);
    output_ = combo("cxComboBoxOutput", TLogicColumns::Output, this);
    action_ = combo("cxComboBoxOutputAction", TLogicColumns::Action, this);
    threshold_ = new QLineEdit(this);
    threshold_->setObjectName(QStringLiteral("cxTextEditThreshold"));
    threshold_->setFixedWidth(TLogicColumns::Threshold);
    reserved_ = new QLineEdit(this);
    reserved_->setObjectName(QStringLiteral("cxTextEditReserved"));
    reserved_->setFixedWidth(TLogicColumns::Reserved);
    // The reserved field stays disabled, since setEnables does not touch it.
    reserved_->setEnabled(false);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("cxButtonLogic"));
    button_->setProperty("Tag", tag);
    button_->setFixedWidth(TLogicColumns::Button);
    for (QWidget* w : std::initializer_list<QWidget*>{enable_, condition_, input_, output_, action_,
                                                      threshold_, reserved_, button_})
        l->addWidget(w);
    l->addStretch(1);

    retranslate();
    setEnables({});

    // Every signal carries the tag, so one handler can serve all rows.
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) { emit enableClicked(tag_, on); });
    connect(button_, &QPushButton::clicked, this, [this] { emit setClicked(tag_); });
    // activated comes only from the user. setRow sets shownCondition_, so picking the condition
    // already shown emits nothing.
    connect(condition_, &QComboBox::activated, this, [this](int index) {
        // Choosing the shown condition again changes nothing.
        if (index != shownCondition_) emit conditionChanged(tag_, index);
    });
}

// Refills a box and keeps its choice where that index still exists: index 5 in a four-item list
// becomes −1. Signals are blocked so the refill reports no change.
void TFrameLogicCmd::setItems(QComboBox* box, const QStringList& items) {
    const QSignalBlocker block(box);
    const int keep = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(keep < items.size() ? keep : -1);
}

void TFrameLogicCmd::retranslate() {
    setItems(condition_, LogicConditionItems(productType_));
    setItems(output_, LogicOutputItems(productType_));
    setItems(action_, LogicActionItems());
    // The input list is filled after the condition box because it depends on the condition's
    // index.
    setItems(input_, LogicInputItems(productType_, condition_->currentIndex()));
    button_->setText(GetResString("resCptButtonLogicSet"));
}

void TFrameLogicCmd::fillInputs(int conditionIndex) {
    const QSignalBlocker block(input_);
    input_->clear();
    input_->addItems(LogicInputItems(productType_, conditionIndex));
    // A new condition means a new input list, so no input stays chosen.
    input_->setCurrentIndex(-1);
}

namespace {

// The width a fixed-list box needs to show the widest of texts in its field.
int comboWidthFor(const QWidget* ref, const QStringList& texts) {
    // Measures the widest text, asks the style for a combo box around it, then checks how wide the
    // text field inside that box really is.
    const QFontMetrics fm(ref->font());
    int text = 0;
    for (const QString& t : texts) text = std::max(text, fm.horizontalAdvance(t));
    QStyleOptionComboBox opt;
    opt.initFrom(ref);
    opt.editable = false;
    opt.frame = true;
    // As QComboBox measures itself, plus room for the style's text margins.
    const QSize contents(text + fm.horizontalAdvance(QLatin1Char('x')) + 4, fm.height());
    const QSize need = ref->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, nullptr);
    // Some styles' field is narrower than the size they ask for: check it.
    opt.rect = QRect(QPoint(0, 0), need);
    const int field = ref->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, nullptr).width();
    // Adds whatever the field falls short of the text plus 4: with 120 pixels of text and a
    // 110-pixel field, the box grows by 14.
    return need.width() + std::max(0, text + 4 - field);
}

}  // namespace

// The columns come in row order. The input column is measured over the input lists of every
// condition, so one width fits whichever condition is chosen. Each box column is at least half the
// default input width.
QList<int> TFrameLogicCmd::columnWidths(int productType, const QWidget* ref, const QStringList& titles) {
    QStringList inputs;
    const int conditions = int(LogicConditionItems(productType).size());
    for (int c = 0; c < conditions; ++c) inputs << LogicInputItems(productType, c);
    QList<int> w = {TLogicColumns::Enable,
                    std::max<int>(TLogicColumns::Input / 2, comboWidthFor(ref, LogicConditionItems(productType))),
                    std::max<int>(TLogicColumns::Input / 2, comboWidthFor(ref, inputs)),
                    std::max<int>(TLogicColumns::Input / 2, comboWidthFor(ref, LogicOutputItems(productType))),
                    std::max<int>(TLogicColumns::Input / 2, comboWidthFor(ref, LogicActionItems())),
                    TLogicColumns::Threshold,
                    TLogicColumns::Reserved,
                    TLogicColumns::Button};
    const QFontMetrics fm(ref->font());
    // A column title widens its column to the title plus one average character; titles past the
    // eighth are ignored.
    for (int i = 0; i < titles.size() && i < w.size(); ++i)
        w[i] = std::max(w[i], fm.horizontalAdvance(titles[i]) + fm.averageCharWidth());
    return w;
}

void TFrameLogicCmd::setColumnWidths(const QList<int>& widths) {
    QWidget* cols[] = {enable_, condition_, input_, output_, action_, threshold_, reserved_, button_};
    // The widths follow the order columnWidths returns; a shorter list leaves the later columns as
    // they are.
    for (int i = 0; i < widths.size() && i < 8; ++i) cols[i]->setFixedWidth(widths[i]);
}

TLogicRow TFrameLogicCmd::row() const {
    TLogicRow r;
    r.Enabled = enable_->isChecked();
    r.Condition = condition_->currentIndex();
    r.Input = input_->currentIndex();
    r.Output = output_->currentIndex();
    r.Action = action_->currentIndex();
    r.Threshold = threshold_->text();
    r.Reserved = reserved_->text();
    return r;
}

void TFrameLogicCmd::setRow(const TLogicRow& r) {
    enable_->setChecked(r.Enabled);
    {
        const QSignalBlocker block(condition_);
        // An index the list does not hold becomes no choice, and signals are blocked so no change
        // is reported while the row is loaded.
        condition_->setCurrentIndex(r.Condition < condition_->count() ? r.Condition : -1);
    }
    // The input list is rebuilt only when the condition differs from the one last shown, or when
    // the list is still empty, so loading a row with the same condition keeps the list.
    if (condition_->currentIndex() != shownCondition_ || input_->count() == 0)
        fillInputs(condition_->currentIndex());
    shownCondition_ = condition_->currentIndex();
    {
        const QSignalBlocker block(input_);
        input_->setCurrentIndex(r.Input < input_->count() ? r.Input : -1);
    }
    {
        const QSignalBlocker block(output_);
        output_->setCurrentIndex(r.Output < output_->count() ? r.Output : -1);
    }
    {
        const QSignalBlocker block(action_);
        action_->setCurrentIndex(r.Action < action_->count() ? r.Action : -1);
    }
    threshold_->setText(r.Threshold);
    reserved_->setText(r.Reserved);
}

// The enable check box and the reserved field are not part of the enables.
TLogicEnables TFrameLogicCmd::enables() const {
    return {condition_->isEnabled(), input_->isEnabled(), output_->isEnabled(), action_->isEnabled(),
            threshold_->isEnabled()};
}

void TFrameLogicCmd::setEnables(const TLogicEnables& e) {
    condition_->setEnabled(e.Condition);
    input_->setEnabled(e.Input);
    output_->setEnabled(e.Output);
    action_->setEnabled(e.Action);
    threshold_->setEnabled(e.Threshold);
}

}  // namespace kvtio
