#pragma once
// A slide switch for one digital output, with its caption below ("DO-1").
//
// The switch never flips itself: a click, Space or Enter emits pressed(), and
// whoever owns the output decides. The shown state is set from outside with
// setOn() (the module's echo), which emits nothing, so a state set from a
// reply is never mistaken for a user's press.
//
// Disabled look (an output the model lacks): the widget is disabled and drawn
// in the palette's greys.
//
// Busy (a write of this output under way): presses are not taken, the track
// is drawn dashed, and the switch keeps the keyboard focus, so that the next
// key goes to the output the user aimed at, never to its neighbour.

#include <QString>
#include <QWidget>

namespace kvtio {

class ToggleSwitch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool on READ isOn WRITE setOn)
    Q_PROPERTY(int tag READ tag WRITE setTag)
    Q_PROPERTY(QString onText READ onText WRITE setOnText)
    Q_PROPERTY(QString offText READ offText WRITE setOffText)
    Q_PROPERTY(bool disabledLook READ disabledLook WRITE setDisabledLook)
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy)

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool isOn() const { return on_; }
    void setOn(bool on);
    // The output number this switch stands for (1 to 16).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    QString onText() const { return onText_; }
    void setOnText(const QString& t);
    QString offText() const { return offText_; }
    void setOffText(const QString& t);

    bool disabledLook() const { return !isEnabled(); }
    void setDisabledLook(bool on) { setEnabled(!on); }
    bool isBusy() const { return busy_; }
    void setBusy(bool busy);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user asks for the opposite of the shown state.
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF trackSize() const;
    QRectF trackRect() const;
    void updateAccessibleText();

    QString caption_;
    QString onText_ = QStringLiteral("on");
    QString offText_ = QStringLiteral("off");
    bool on_ = false;
    bool busy_ = false;
    int tag_ = 0;
};

}  // namespace kvtio
