#pragma once
// A 120-degree dial: the scale runs over an arc from lower left to lower right
// with the pointer pivoting below its middle. The voltage meters show 0 to 10 V
// from raw 0 to 10000, the current meters 0 to 20 mA from raw 0 to 20000, both
// with the value text "##0.000".
//
// Normal look: scale and labels in the text colour, pointer outlined in the
// text colour and filled with the face colour, the part of the scale up to
// the value marked with the highlight colour. Disabled look (no transducer
// fitted on the channel): title faded, scale, labels and pointer in greys
// taken from the palette.

#include "ui/instruments/AnalogInstrument.h"

namespace kvtio {

class Meter120 : public AnalogInstrument {
    Q_OBJECT
public:
    explicit Meter120(QWidget* parent = nullptr);

    // The two scales the IO panel uses.
    void setVoltageScale();  // raw 0..10000 -> 0..10, "##0.000"
    void setCurrentScale();  // raw 0..20000 -> 0..20, "##0.000"

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Face size needed for a dial of radius r.
    static QSizeF faceSizeFor(qreal r);
    QSize sizeForRadius(qreal r) const;
};

}  // namespace kvtio
