#include "device/IoLayout.h"

namespace kvtio {

namespace {

QString meter(int k) { return QStringLiteral("Ab120Meter%1").arg(k); }

void metersBySensors(TIoLayout& l, const TSensorFlags& s) {
    for (int k = 1; k <= 4; ++k) {
        if (!s.Voltage[k - 1]) l.Disabled.insert(meter(k));
        if (!s.Eletric[k - 1]) l.Disabled.insert(meter(k + 4));
    }
}

void upperHalfOfFour(TIoLayout& l) {
    for (int k = 5; k <= 8; ++k) {
        l.Disabled.insert(QStringLiteral("AbToggleSwitch%1").arg(k));
        l.Disabled.insert(QStringLiteral("AbLED%1").arg(k));
    }
}

}  // namespace

TIoLayout IoLayoutFor(int productType, const TSensorFlags& sensors) {
    TIoLayout l;
    l.Channels = ChannelCount(productType);
    if (!IsValidProductType(productType)) return l;
    l.ShownPanels = {QStringLiteral("RzPanel1"), QStringLiteral("RzPanel3")};
    l.Disabled.insert(QStringLiteral("AbThermometer3"));
    switch (productType) {
        case ptAlphaNet:
        case ptAlphaCell:
            l.ShownPanels << QStringLiteral("RzPanel2") << QStringLiteral("RzPanel4");
            for (int k : {5, 6, 1, 2}) l.Disabled.insert(meter(k));
            l.Disabled.insert(QStringLiteral("AbThermometer4"));
            break;
        case ptBetaNet:
        case ptBetaCell:
            l.ShownPanels << QStringLiteral("RzPanel2") << QStringLiteral("RzPanel4");
            upperHalfOfFour(l);
            metersBySensors(l, sensors);
            break;
        case ptGammaNet:
        case ptGammaCell:
            l.ShownPanels << QStringLiteral("RzPanel5");
            for (int k : {1, 2, 5, 6}) l.Disabled.insert(meter(k));
            l.Disabled.insert(QStringLiteral("AbThermometer4"));
            break;
        case ptDeltaCell:
        case ptDeltaRf:
        case ptDeltaRfC:
            l.ShownPanels << QStringLiteral("RzPanel4") << QStringLiteral("RzPanel6");
            upperHalfOfFour(l);
            metersBySensors(l, sensors);
            break;
        case ptEpsilon:
            l.ShownPanels << QStringLiteral("RzPanel2") << QStringLiteral("RzPanel4");
            metersBySensors(l, sensors);
            break;
        default: break;
    }
    return l;
}

QString PanelOf(const QString& element) {
    auto number = [&](const QString& prefix) { return element.mid(prefix.size()).toInt(); };
    if (element.startsWith(QLatin1String("AbLED"))) return QStringLiteral("RzPanel1");
    if (element.startsWith(QLatin1String("AbToggleSwitch")))
        return number(QStringLiteral("AbToggleSwitch")) <= 8 ? QStringLiteral("RzPanel3") : QStringLiteral("RzPanel5");
    if (element.startsWith(QLatin1String("AbThermometer"))) return QStringLiteral("RzPanel2");
    if (element.startsWith(QLatin1String("Ab120Meter"))) {
        const int k = number(QStringLiteral("Ab120Meter"));
        return (k == 3 || k == 4 || k == 7 || k == 8) ? QStringLiteral("RzPanel6") : QStringLiteral("RzPanel4");
    }
    return QString();
}

}  // namespace kvtio
