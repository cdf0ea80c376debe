/*
 * Builds and runs the modal choice of a product model, with up to four transducer boxes whose
 * number and entries follow the chosen model's transducer choice in its profile. execSelect calls
 * FormShow to reset the texts, flags and boxes, then runs exec. Each change of model refills the
 * boxes through cbbProductTypePropertiesChange. Confirming checks the boxes, stores the product
 * type code and sensor flags, and ends the dialog with that code. The close button, Escape and a
 * window-manager close all take the same path: code 0, closedByUser set and programEndRequested
 * emitted.
 */
#include "ui/mainwindow/FrmSelect.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/ModelProfile.h"
#include "ui/mainwindow/UiText.h"

namespace kvtio {

// The list follows ModelProfiles() in order, so entry i of the combo box maps back to profile i
// through modelAt.
QStringList SelectionModelNames() {
    QStringList names;
    for (const TModelProfile* m : ModelProfiles()) names << QString::fromLatin1(m->ListName);
    return names;
}

namespace {

// The model at a position of the list; none when nothing is chosen.
const TModelProfile* modelAt(int index) {
    const std::vector<const TModelProfile*> all = ModelProfiles();
    // Index -1 (no model chosen) or one past the end yields null rather than an out-of-range read.
    return index >= 0 && size_t(index) < all.size() ? all[size_t(index)] : nullptr;
}

TTransducerChoice transducersAt(int index) {
    const TModelProfile* m = modelAt(index);
    // Without a model the answer is None, which leaves the first box empty and disabled.
    return m ? m->Transducers : TTransducerChoice::None;
}

}  // namespace

TFrmSelect::TFrmSelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSelect"));
    // A fixed window without title-bar buttons: it ends through its own two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("选择产品型号"));
    setModal(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    cxLabel1_ = new QLabel(QStringLiteral("产品型号"), this);
    cxLabel1_->setObjectName(QStringLiteral("cxLabel1"));
    cbbProductType_ = new QComboBox(this);
    cbbProductType_->setObjectName(QStringLiteral("cbbProductType"));
    cbbProductType_->addItems(SelectionModelNames());
    // No model is preselected, so the user has to pick one; cxButtonSureClick refuses index -1
    // with a message.
    cbbProductType_->setCurrentIndex(-1);
    cxLabel1_->setBuddy(cbbProductType_);
    grid->addWidget(cxLabel1_, 0, 0);
    grid->addWidget(cbbProductType_, 0, 1);

    const char* boxNames[4] = {"cbbTransducerType", "cbbTransducerType2", "cbbTransducerType3",
                               "cbbTransducerType4"};
    // All four label and box pairs are built here, disabled. FormShow and the model change then
    // show only the ones the model asks for.
    for (int k = 1; k <= 4; ++k) {
        auto* l = new QLabel(QStringLiteral("传感器配件%1").arg(k), this);
        l->setObjectName(QStringLiteral("cxLabel%1").arg(k + 1));
        auto* b = new QComboBox(this);
        b->setObjectName(QString::fromLatin1(boxNames[k - 1]));
        b->setEnabled(false);
        b->setMinimumWidth(180);
        l->setBuddy(b);
        grid->addWidget(l, k, 0);
        grid->addWidget(b, k, 1);
        labels_[k - 1] = l;
        boxes_[k - 1] = b;
    }
    grid->setColumnStretch(1, 1);

    cxButtonSure_ = new QPushButton(QStringLiteral("确定"), this);
    cxButtonSure_->setObjectName(QStringLiteral("cxButtonSure"));
    // Enter confirms. The close button is not auto-default, so focusing it does not turn Enter
    // into a close.
    cxButtonSure_->setDefault(true);
    cxButtonClose_ = new QPushButton(QStringLiteral("关闭"), this);
    cxButtonClose_->setObjectName(QStringLiteral("cxButtonClose"));
    cxButtonClose_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxButtonSure_);
    buttons->addWidget(cxButtonClose_);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch(1);
    top->addLayout(buttons);
    // A fixed size constraint lets the window shrink again when boxes 2 to 4 are hidden.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Each change of model rebuilds the boxes and drops their choices, as does FormShow's direct
    // call.
    connect(cbbProductType_, &QComboBox::currentIndexChanged, this, [this] { cbbProductTypePropertiesChange(); });
    connect(cxButtonSure_, &QPushButton::clicked, this, [this] { cxButtonSureClick(); });
    connect(cxButtonClose_, &QPushButton::clicked, this, [this] { cxButtonCloseClick(); });
}

TFrmSelect::~TFrmSelect() = default;

int TFrmSelect::execSelect() {
    FormShow();
    const int r = exec();
    // Any result that IsValidProductType rejects is reported as 0, including the 0 that a close
    // gives.
    return IsValidProductType(r) ? r : 0;
}

void TFrmSelect::FormShow() {
    // The stored result is cleared before each run, so a close leaves no code from an earlier
    // confirmation.
    code_ = 0;
    closedByUser_ = false;
    flags_ = TSelectFlags{};
    setWindowTitle(ResText("resCptFrmSelect", QStringLiteral("选择产品型号")));
    cxLabel1_->setText(ResText("resCptLabelSelect", QStringLiteral("产品型号")));
    label(1)->setText(ResText("resCptLabelTransducer1", QStringLiteral("传感器配件1")));
    cxButtonSure_->setText(ResText("resCptcxButtonSure", QStringLiteral("确定")));
    cxButtonClose_->setText(ResText("resCptcxButtonClose", QStringLiteral("关闭")));
    for (int k = 2; k <= 4; ++k) {
        label(k)->hide();
        box(k)->hide();
    }
    // The list keeps the model of a previous show; the boxes follow it.
    cbbProductTypePropertiesChange();
}

void TFrmSelect::fillTransducerBox(int k, const QStringList& items, bool enabled) {
    QComboBox* b = box(k);
    b->clear();
    b->addItems(items);
    // No transducer is preselected. An untouched box reads as choice 0 in cxButtonSureClick and is
    // refused there.
    b->setCurrentIndex(-1);
    b->setEnabled(enabled);
}

void TFrmSelect::cbbProductTypePropertiesChange() {
    // Every box is cleared and boxes 2 to 4 are hidden first, so moving from a four-channel model
    // to a one-box model leaves no old entries behind.
    for (int k = 1; k <= 4; ++k) box(k)->clear();
    for (int k = 2; k <= 4; ++k) {
        label(k)->hide();
        box(k)->hide();
    }
    const QString amp = ResText("resCptcomboSensorE", QStringLiteral("电流表"));
    const QString volt = ResText("resCptcomboSensorV", QStringLiteral("电压表"));
    const QString single = ResText("resCptLabelTransducer", QStringLiteral("传感器配件"));
    // For example, EachOfFour shows four boxes that each offer the current and voltage meters,
    // while OneForBoth shows one box whose entries carry "*2" because the single choice covers
    // both analog channels.
    switch (transducersAt(cbbProductType_->currentIndex())) {
        case TTransducerChoice::OneForBoth:  // one choice serves both analog channels
            label(1)->setText(single);
            fillTransducerBox(1, {amp + QStringLiteral("*2"), volt + QStringLiteral("*2")}, true);
            break;
        case TTransducerChoice::EachOfFour: {
            const char* names[4] = {"resCptLabelTransducer1", "resCptLabelTransducer2", "resCptLabelTransducer3",
                                    "resCptLabelTransducer4"};
            for (int k = 1; k <= 4; ++k) {
                label(k)->setText(ResText(names[k - 1], QStringLiteral("传感器配件%1").arg(k)));
                label(k)->show();
                box(k)->show();
                fillTransducerBox(k, {amp, volt}, true);
            }
            break;
        }
        case TTransducerChoice::FirstOnly:
            label(1)->setText(single);
            fillTransducerBox(1, {amp + QStringLiteral("*1"), volt + QStringLiteral("*1")}, true);
            break;
        case TTransducerChoice::None:
            label(1)->setText(single);
            // For None, box 1 stays visible but empty and disabled, and its label still reads as
            // the single transducer.
            box(1)->clear();
            box(1)->setEnabled(false);
            break;
    }
}

void TFrmSelect::showMessage(const QString& text) {
    lastMessage_ = text;
    emit messageShown(text);
    // When a hook is set it replaces the message box, but lastMessage_ and messageShown are
    // already updated.
    if (messageHook_) {
        messageHook_(this, text);
        return;
    }
    // The two languages are separated by a carriage return; Qt breaks lines at
    // line feeds.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Information, windowTitle(), shown, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("FrmSelectMessage"));
    box.exec();
}

void TFrmSelect::cxButtonSureClick() {
    const int index = cbbProductType_->currentIndex();
    if (index < 0) {
        showMessage(QStringLiteral("请选择产品型号\rPlease select production type"));
        return;
    }
    const TModelProfile* model = modelAt(index);
    if (!model) return;
    const int code = model->ProductType;
    std::array<int, 4> choice{};
    // The box index plus one gives the choice. Nothing chosen (-1) becomes 0, the current-meter
    // entry becomes 1 and the voltage-meter entry becomes 2.
    for (int k = 1; k <= 4; ++k) choice[k - 1] = box(k)->currentIndex() + 1;

    TSelectFlags f;
    switch (model->Transducers) {
        case TTransducerChoice::OneForBoth:
            if (choice[0] == 0) {
                showMessage(QStringLiteral("请选择传感器配件\rPlease select transducer"));
                return;
            }
            // One choice fills channels 0 and 1. For example, choice 2 gives Voltage[0] =
            // Voltage[1] = true with both Eletric flags false.
            f.Eletric[0] = f.Eletric[1] = choice[0] == 1;
            f.Voltage[0] = f.Voltage[1] = choice[0] == 2;
            break;
        case TTransducerChoice::EachOfFour:
            for (int k = 1; k <= 4; ++k) {
                // The first empty box stops the confirmation, and the message names its number.
                if (choice[k - 1] == 0) {
                    showMessage(QStringLiteral("请选择传感器配件%1\rPlease select transducer%1").arg(k));
                    return;
                }
            }
            for (int k = 0; k < 4; ++k) {
                f.Eletric[k] = choice[k] == 1;
                f.Voltage[k] = choice[k] == 2;
            }
            break;
        case TTransducerChoice::FirstOnly:
            if (choice[0] == 0) {
                showMessage(QStringLiteral("请选择传感器配件\rPlease select transducer"));
                return;
            }
            // Only channel 0 is set; the flags of channels 1 to 3 stay false.
            f.Eletric[0] = choice[0] == 1;
            f.Voltage[0] = choice[0] == 2;
            break;
        case TTransducerChoice::None:
            // A model with no analog inputs confirms with all eight flags false.
            break;
    }
    // The code and flags are stored before done, so productCode() and flags() are valid once exec
    // returns the same code.
    code_ = code;
    flags_ = f;
    done(code);
}

void TFrmSelect::cxButtonCloseClick() {
    code_ = 0;
    closedByUser_ = true;
    // The signal goes out before done, while the dialog is still open.
    emit programEndRequested();
    done(0);
}

void TFrmSelect::reject() {
    // Escape ends the window as "关闭" does: no model, the program ends.
    cxButtonCloseClick();
}

void TFrmSelect::closeEvent(QCloseEvent* event) {
    // A close from the window manager (Alt+F4) is the "关闭" button.
    event->ignore();
    cxButtonCloseClick();
}

}  // namespace kvtio
