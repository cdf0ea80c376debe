#pragma once
// An editable drop-down whose list is taken afresh from a source every time the
// user presses on it or opens its list (mouse, Alt+Down, F4): serial ports come
// and go, local addresses change. Text typed into the box (a pseudo terminal's
// path, an address not in the list) stays as typed.

#include <QComboBox>
#include <QStringList>
#include <functional>

namespace kvtio {

class TRefillComboBox : public QComboBox {
    Q_OBJECT
public:
    using Source = std::function<QStringList()>;

    explicit TRefillComboBox(QWidget* parent = nullptr);

    void setSource(Source source) { source_ = std::move(source); }
    // Takes the list from the source, keeping the text in the box.
    void refill();
    // The position of the box's text in the list, -1 when it was typed and
    // matches no entry.
    int chosenIndex() const;

    void showPopup() override;

signals:
    void refilled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Source source_;
};

}  // namespace kvtio
