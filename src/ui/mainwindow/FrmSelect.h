#pragma once
// The product selection window: the model, and the analog transducer fitted on
// each channel of the models that have analog inputs. It ends with the chosen
// model's product type code as its result; "关闭" stores code 0 and ends the
// program. The list and what each model asks for come from the model profiles.

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace kvtio {

// The eight sensor flags a confirmed choice gives.
struct TSelectFlags {
    std::array<bool, 4> Eletric{false, false, false, false};
    std::array<bool, 4> Voltage{false, false, false, false};
};

class TFrmSelect : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelect(QWidget* parent = nullptr);
    ~TFrmSelect() override;

    // Resets the window for one more choice (texts, flags, boxes) and runs it
    // modally. The result is the chosen model's product type code, or 0 when
    // the user closed the window.
    int execSelect();

    // What the last confirmation chose.
    int productCode() const { return code_; }
    const TSelectFlags& flags() const { return flags_; }
    // The last message shown (also while its box is open).
    QString lastMessage() const { return lastMessage_; }
    // Whether "关闭" (or Escape) ended the window.
    bool closedByUser() const { return closedByUser_; }

    // Message boxes: shown modally by default; tests may take them instead.
    using MessageHook = void (*)(TFrmSelect*, const QString&);
    void setMessageHook(MessageHook hook) { messageHook_ = hook; }

    // The window's handlers, public so that keyboard users and tests reach the
    // same paths as the buttons.
    void FormShow();
    void cbbProductTypePropertiesChange();
    void cxButtonSureClick();
    void cxButtonCloseClick();

signals:
    void messageShown(const QString& text);
    // "关闭" was pressed: the program is to end.
    void programEndRequested();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showMessage(const QString& text);
    void fillTransducerBox(int k, const QStringList& items, bool enabled);
    QComboBox* box(int k) const { return boxes_[k - 1]; }
    QLabel* label(int k) const { return labels_[k - 1]; }

    QComboBox* cbbProductType_ = nullptr;
    QLabel* cxLabel1_ = nullptr;
    std::array<QComboBox*, 4> boxes_{};
    std::array<QLabel*, 4> labels_{};
    QPushButton* cxButtonSure_ = nullptr;
    QPushButton* cxButtonClose_ = nullptr;

    int code_ = 0;
    TSelectFlags flags_;
    QString lastMessage_;
    bool closedByUser_ = false;
    MessageHook messageHook_ = nullptr;
};

// The names of the selection list: every model profile's list name, in order.
QStringList SelectionModelNames();

}  // namespace kvtio
