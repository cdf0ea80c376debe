/*
 * Gives a product code its profile's IO layout and places each IO element on the panel that holds
 * it.
 */
#include "device/IoLayout.h"

#include "device/ModelProfile.h"

namespace kvtio {

TIoLayout IoLayoutFor(int productType, const TSensorFlags& sensors) {
    const TModelProfile* m = ModelProfileFor(productType);
    // An unknown code gets a layout with no channels and no panels.
    return m ? m->ioLayout(sensors) : TIoLayout{};
}

TIoPanel PanelOf(const TIoKey& element) {
    switch (element.Kind) {
        case TIoKind::Lamp: return TIoPanel::Lamps;
        case TIoKind::Switch: return element.Channel <= 8 ? TIoPanel::SwitchesLow : TIoPanel::SwitchesHigh;
        case TIoKind::Temperature: return TIoPanel::Thermometers;
        case TIoKind::Voltage:
        // Channels 1 and 2 go on the low panel, 3 and up on the high one.
        case TIoKind::Current: return element.Channel <= 2 ? TIoPanel::AnalogLow : TIoPanel::AnalogHigh;
    }
    return TIoPanel::Lamps;
}

}  // namespace kvtio
