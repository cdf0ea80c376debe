#pragma once
// The main window's control that shows each piece of a session's typed state.

#include <QString>

#include "device/DeviceState.h"

namespace kvtio {

// "cxLabel3" for the device name, "cxLabel7" for the scan count, ...
QString HeaderControlName(THeaderField field);
// "AbLED3" for lamp 3, "AbToggleSwitch12" for switch 12.
QString LampControlName(int k);
QString SwitchControlName(int k);

}  // namespace kvtio
