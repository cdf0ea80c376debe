#pragma once
// A row of steps joined by ">" separators, each with a caption and an error
// mark: the path bar at the bottom of the network upgrade window. Captions
// wrap instead of being cut, so long step texts stay readable.

#include <QFrame>
#include <QList>
#include <QStringList>

class QLabel;

namespace kvtio {

class TStepPathBar : public QFrame {
    Q_OBJECT
public:
    // One item per caption. Item k's caption label is named "<name>Item<k>",
    // its error mark "<name>Mark<k>" (the bar's object name is set by the caller
    // before or after; names follow it).
    explicit TStepPathBar(const QStringList& captions, QWidget* parent = nullptr);

    int count() const { return int(items_.size()); }
    void setStep(int step, const QString& caption, bool error);
    QString caption(int step) const;
    bool hasError(int step) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Item {
        QLabel* mark;
        QLabel* text;
        bool error = false;
    };
    void restyle(int step);
    void nameItems();

    QList<Item> items_;
};

}  // namespace kvtio
