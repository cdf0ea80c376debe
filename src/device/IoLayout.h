#pragma once
// Which IO elements a model shows and which carry the disabled look.

#include <QSet>
#include <QString>
#include <QStringList>

#include "device/RegisterMap.h"

namespace kvtio {

struct TIoLayout {
    int Channels = 0;
    QStringList ShownPanels;  // RzPanel1 .. RzPanel6
    QSet<QString> Disabled;   // AbLEDk, AbToggleSwitchk, Ab120Meterk, AbThermometerk

    bool panelShown(const QString& panel) const { return ShownPanels.contains(panel); }
    bool disabled(const QString& element) const { return Disabled.contains(element); }
};

TIoLayout IoLayoutFor(int productType, const TSensorFlags& sensors);

// The panel that holds an IO element ("AbToggleSwitch12" -> "RzPanel5").
QString PanelOf(const QString& element);

}  // namespace kvtio
