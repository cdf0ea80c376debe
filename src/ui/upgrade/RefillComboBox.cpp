#include "ui/upgrade/RefillComboBox.h"

#include <QEvent>
#include <QLineEdit>

namespace kvtio {

TRefillComboBox::TRefillComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The list is only a choice; what is typed is what counts.
    setCompleter(nullptr);
    // A press on the text part goes to the line edit, not to the box.
    lineEdit()->installEventFilter(this);
}

void TRefillComboBox::refill() {
    if (!source_) return;
    const QString text = currentText();
    const QStringList items = source_();
    blockSignals(true);
    clear();
    addItems(items);
    const int at = int(items.indexOf(text));
    setCurrentIndex(at);
    setEditText(text);
    blockSignals(false);
    emit refilled();
}

int TRefillComboBox::chosenIndex() const {
    return findText(currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TRefillComboBox::showPopup() {
    refill();
    QComboBox::showPopup();
}

bool TRefillComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) refill();
    return QComboBox::eventFilter(watched, event);
}

}  // namespace kvtio
