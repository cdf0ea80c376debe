#include "DeviceProfile.h"

#include <QStringList>

namespace kvtio::sim {

const std::array<ModelInfo, 10>& models() {
    static const std::array<ModelInfo, 10> table{{
        {11, "ALPHA-NET", 8},
        {12, "ALPHA-CELL", 8},
        {13, "BETAT-NET", 4},
        {14, "BETAT-CELL", 4},
        {15, "GAMMA-NET", 16},
        {16, "GAMMA-CELL", 16},
        {17, "DELTA-CELL", 4},
        {18, "DELTA-RF", 4},
        {19, "DELTA-RF-C", 4},
        {20, "EPSILON", 8},
    }};
    return table;
}

std::optional<ModelInfo> findModel(const QString& codeOrName) {
    const QString key = codeOrName.trimmed();
    bool isNumber = false;
    const int code = key.toInt(&isNumber);
    for (const ModelInfo& m : models()) {
        if (isNumber ? m.code == code : key.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

int DeviceProfile::analogChannels() const {
    switch (model) {
        case 13:
        case 14:
        case 20:
            return 2;
        case 17:
        case 18:
        case 19:
            return 4;
        default:
            return 0;
    }
}

int DeviceProfile::ioChannels() const {
    const auto m = findModel(QString::number(model));
    return m ? m->channels : 0;
}

QString DeviceProfile::sensorText() const {
    QStringList parts;
    for (SensorKind k : sensors)
        parts << (k == SensorKind::Current   ? QStringLiteral("A")
                  : k == SensorKind::Voltage ? QStringLiteral("V")
                                             : QStringLiteral("-"));
    return parts.join(QLatin1Char(','));
}

bool parseSensors(const QString& text, std::array<SensorKind, 4>& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    std::array<SensorKind, 4> parsed{};
    for (int i = 0; i < 4; ++i) {
        const QString p = parts[i].trimmed().toUpper();
        if (p == QLatin1String("A"))
            parsed[size_t(i)] = SensorKind::Current;
        else if (p == QLatin1String("V"))
            parsed[size_t(i)] = SensorKind::Voltage;
        else if (p == QLatin1String("-"))
            parsed[size_t(i)] = SensorKind::None;
        else
            return false;
    }
    out = parsed;
    return true;
}

}  // namespace kvtio::sim
