#pragma once
// What the 120-degree meter and the thermometer share: a caption (the signal
// name, "电压1（V）"), a linear map from the module's raw register value to the
// shown range, the value text with a fixed number of decimals, the title made
// of the caption and, once a value arrived, the value text as its second line,
// and the disabled look (drawn with the palette's disabled colours).

#include <QString>
#include <QWidget>

namespace kvtio {

class AnalogInstrument : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool disabledLook READ disabledLook WRITE setDisabledLook)
    Q_PROPERTY(QString title READ title)

public:
    explicit AnalogInstrument(QWidget* parent = nullptr);

    // raw rawMin..rawMax maps linearly onto min..max; the value text has
    // `decimals` decimals and at least one integer digit.
    void setScale(int rawMin, int rawMax, double min, double max, int decimals);
    int rawMinimum() const { return rawMin_; }
    int rawMaximum() const { return rawMax_; }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    int decimals() const { return decimals_; }

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // A raw register value, mapped onto the range. Values outside the raw
    // range are shown as they are in the text; the pointer or bar stops at
    // the end of the scale.
    void setRaw(int raw);
    void setValue(double value);
    double value() const { return value_; }
    double valueOf(int raw) const;
    bool hasValue() const { return hasValue_; }
    void clearValue();
    // "2.500"; empty before the first value.
    QString valueText() const;
    // The caption, and the value text as a second line once there is one.
    QString title() const;
    // Where the pointer or bar stands on the scale, 0 to 1.
    double pointerFraction() const { return fraction(); }

    bool disabledLook() const { return disabledLook_; }
    void setDisabledLook(bool on);

signals:
    void valueChanged(double value);

protected:
    void changeEvent(QEvent* event) override;
    // Position of the value on the scale, clamped to 0..1.
    double fraction() const;
    double fractionOf(double v) const;
    // Drawn with the disabled colours: the disabled look or a disabled widget.
    bool drawnDisabled() const { return disabledLook_ || !isEnabled(); }
    // Factor by which text grows when the widget is larger than its hint.
    qreal growFactor() const;
    // The two title lines, centred in r; returns the height used.
    void paintTitle(class QPainter& p, const QRectF& r, qreal grow) const;
    int titleHeight(qreal grow = 1.0) const;
    int titleWidth(qreal grow = 1.0) const;
    // The widest value text the scale can produce.
    QString widestValueText() const;

private:
    void updateAccessibleText();

    int rawMin_ = 0, rawMax_ = 10000;
    double min_ = 0, max_ = 10;
    int decimals_ = 3;
    QString caption_;
    double value_ = 0;
    bool hasValue_ = false;
    bool disabledLook_ = false;
};

}  // namespace kvtio
