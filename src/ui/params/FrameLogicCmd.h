#pragma once
// One logic instruction row (TFrameLogicCmd): enable box, condition, input,
// output and action lists, threshold and reserved edits, and the Set button.
// The row only shows a TLogicRow and reports what the user does; the rules
// (condition change, click rule, the write) are the instruction area's.

#include <QFrame>

#include "config/Logic.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvtio {

// Column widths shared by the rows and the header above them: the least
// widths; the list columns grow to their longest entry (columnWidths).
struct TLogicColumns {
    static constexpr int Enable = 44, Condition = 270, Input = 110, Output = 104, Action = 100,
                         Threshold = 136, Reserved = 64, Button = 64;
};

class TFrameLogicCmd : public QFrame {
    Q_OBJECT
public:
    // Row tag (0 to 7) of a model with instructions.
    TFrameLogicCmd(int productType, int tag, QWidget* parent = nullptr);

    int tag() const { return tag_; }
    QCheckBox* cxCheckBoxEnable() const { return enable_; }
    QComboBox* cxComboBoxCondition() const { return condition_; }
    QComboBox* cxComboBoxInput() const { return input_; }
    QComboBox* cxComboBoxOutput() const { return output_; }
    QComboBox* cxComboBoxOutputAction() const { return action_; }
    QLineEdit* cxTextEditThreshold() const { return threshold_; }
    QLineEdit* cxTextEditReserved() const { return reserved_; }
    QPushButton* cxButtonLogic() const { return button_; }

    // What the row shows, and showing a row (the input list follows the
    // condition). No signal is emitted.
    TLogicRow row() const;
    void setRow(const TLogicRow& r);
    TLogicEnables enables() const;
    void setEnables(const TLogicEnables& e);
    // List texts and the button caption in the current language; choices kept.
    void retranslate();

    // The widths of the eight columns (enable, condition, input, output,
    // action, threshold, reserved, button) in the language in force, with the
    // font and style of ref: every list box shows its longest entry uncut
    // (the inputs of every condition), and every column is at least as wide
    // as its title (titles: the first seven columns; fewer are allowed).
    static QList<int> columnWidths(int productType, const QWidget* ref, const QStringList& titles);
    void setColumnWidths(const QList<int>& widths);

signals:
    // The user chose another condition (index in the condition list).
    void conditionChanged(int tag, int index);
    // The user ticked or unticked the enable box.
    void enableClicked(int tag, bool ticked);
    // The Set button.
    void setClicked(int tag);

private:
    void fillInputs(int conditionIndex);
    static void setItems(QComboBox* box, const QStringList& items);

    int productType_;
    int tag_;
    int shownCondition_ = -1;
    QCheckBox* enable_;
    QComboBox* condition_;
    QComboBox* input_;
    QComboBox* output_;
    QComboBox* action_;
    QLineEdit* threshold_;
    QLineEdit* reserved_;
    QPushButton* button_;
};

}  // namespace kvtio
