#pragma once
// A vertical thermometer: glass tube with bulb, the scale to its right, the
// title below. The IO panel's thermometers show -100 to 200 degrees Celsius
// from raw 0 to 30000 (r / 100 - 100) with the value text "##0.00".
//
// Disabled look (no temperature input): title faded, scale, labels and bar in
// greys taken from the palette.

#include "ui/instruments/AnalogInstrument.h"

namespace kvtio {

class Thermometer : public AnalogInstrument {
    Q_OBJECT
public:
    explicit Thermometer(QWidget* parent = nullptr);

    void setTemperatureScale();  // raw 0..30000 -> -100..200, "##0.00"

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize sizeForSpacing(qreal perInterval) const;
    qreal bodyWidth(qreal grow) const;
};

}  // namespace kvtio
