#pragma once
// A round signal lamp with its caption below ("DI-1"). On: lit in the lamp
// colour; off: a dim shade of it. Disabled look (an input the model lacks):
// the widget is disabled, the lamp drawn in the palette's grey and the caption
// in the disabled text colour.

#include <QColor>
#include <QString>
#include <QWidget>

namespace kvtio {

class Led : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool on READ isOn WRITE setOn)
    Q_PROPERTY(QColor onColor READ onColor WRITE setOnColor)
    Q_PROPERTY(bool disabledLook READ disabledLook WRITE setDisabledLook)

public:
    explicit Led(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QColor onColor() const { return onColor_; }
    void setOnColor(const QColor& c);
    // The colour of the unlit lamp, derived from the lamp colour and palette.
    QColor offColor() const;

    bool disabledLook() const { return !isEnabled(); }
    void setDisabledLook(bool on) { setEnabled(!on); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal lampDiameter() const;
    void updateAccessibleText();

    QString caption_;
    bool on_ = false;
    QColor onColor_{0x22, 0xc5, 0x5e};
};

}  // namespace kvtio
