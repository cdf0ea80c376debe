#pragma once
// Which IO panels a model shows and which of its elements carry the disabled
// look, in the engine's typed IO keys.

#include <QList>
#include <QSet>

#include "device/DeviceState.h"
#include "device/RegisterMap.h"

namespace kvtio {

struct TIoLayout {
    int Channels = 0;
    QList<TIoPanel> ShownPanels;
    QSet<TIoKey> Disabled;

    bool panelShown(TIoPanel panel) const { return ShownPanels.contains(panel); }
    bool disabled(const TIoKey& element) const { return Disabled.contains(element); }
};

// The layout of a model with its transducers (its profile's); empty for an
// unknown code.
TIoLayout IoLayoutFor(int productType, const TSensorFlags& sensors);

// The panel that holds an IO element (switch 12 -> the panel of switches 9 to 16).
TIoPanel PanelOf(const TIoKey& element);

}  // namespace kvtio
