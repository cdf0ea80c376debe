/*
 * Looks models up in the program's shared table of model names and answers a profile's capability
 * questions from the simulator's register layout for its model. It also turns the four sensor
 * kinds into comma text and back. A profile stores only the model code, and the Ethernet flag,
 * channel counts and DI presence are all read through registerLayout(model) on each call.
 */
#include "DeviceProfile.h"

#include "ModelMap.h"

#include <QStringList>

namespace kvtio::sim {

const TModelName* findModel(const QString& codeOrName) {
    const QString key = codeOrName.trimmed();
    bool isNumber = false;
    // A key that parses as an integer is matched only against codes, never against names. For
    // example, " 12 " trims to "12" and finds code 12, while "abc" is compared to each name with
    // letter case ignored. The first match in table order is returned.
    const int code = key.toInt(&isNumber);
    for (const TModelName& m : ModelNameTable) {
        if (isNumber ? m.Code == code : key.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0) return &m;
    }
    return nullptr;
}

bool DeviceProfile::isEpsilon() const {
    return registerLayout(model).ethernetModule;
}

int DeviceProfile::analogChannels() const {
    return registerLayout(model).analogChannels;
}

int DeviceProfile::ioChannels() const {
    return registerLayout(model).ioChannels;
}

bool DeviceProfile::hasDi() const {
    return registerLayout(model).hasDi;
}

QString DeviceProfile::sensorText() const {
    QStringList parts;
    // Any kind other than Current or Voltage prints as "-", so the four letters always read back
    // through parseSensors to the same array.
    for (SensorKind k : sensors)
        parts << (k == SensorKind::Current   ? QStringLiteral("A")
                  : k == SensorKind::Voltage ? QStringLiteral("V")
                                             : QStringLiteral("-"));
    return parts.join(QLatin1Char(','));
}

bool parseSensors(const QString& text, std::array<SensorKind, 4>& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    // The result is built in a local array and copied to out only after all four parts are valid,
    // so a false return leaves the caller's array untouched. For example, "v, a ,-,V" gives
    // Voltage, Current, None, Voltage, while "V,A,V" has three parts and fails.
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
