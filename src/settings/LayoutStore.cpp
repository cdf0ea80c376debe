/*
 * Keeps a window's layout values as text in memory, keyed by control and then by property, and
 * backs them with an INI file. The constructor picks the file and calls restore, which fills the
 * map only from a file of the expected version. setValue and value work on the map alone, and save
 * writes the whole map into the file through TIniFile, which keeps every other line.
 */
#include "settings/LayoutStore.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Platform.h"
#include "settings/AppPaths.h"
#include "settings/IniFile.h"

namespace kvtio {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kVersion = QStringLiteral("Version");

QString storeFileName(const QString& name) {
    if (QFileInfo(name).isAbsolute()) return name;
    const QString cwd = QDir::currentPath();
    // A relative name lands in the working folder when that folder is writable, otherwise in the
    // configuration folder, so "KvtIO" becomes GetConfigPath() + "KvtIO".
    if (IsFolderWritable(cwd)) return QDir(cwd).absoluteFilePath(name);
    return GetConfigPath() + name;
}

}  // namespace

TLayoutStore::TLayoutStore(const QString& name) : name_(name), fileName_(storeFileName(name)) { restore(); }

void TLayoutStore::restore() {
    values_.clear();
    const TIniFile ini(fileName_);
    // A missing file reads as version 0, so it also leaves the map empty.
    if (ini.ReadInteger(kMain, kVersion, 0) != Version) return;
    for (const QString& section : ini.ReadSections()) {
        if (section.compare(kMain, Qt::CaseInsensitive) == 0) continue;
        for (const QString& key : ini.ReadSection(section))
            values_[section][key] = ini.ReadString(section, key, QString());
    }
}

QVariant TLayoutStore::value(const QString& control, const QString& property, const QVariant& def) const {
    const auto c = values_.constFind(control);
    if (c == values_.constEnd()) return def;
    const auto p = c->constFind(property);
    if (p == c->constEnd()) return def;
    return QVariant(*p);
}

bool TLayoutStore::contains(const QString& control, const QString& property) const {
    const auto c = values_.constFind(control);
    return c != values_.constEnd() && c->contains(property);
}

void TLayoutStore::setValue(const QString& control, const QString& property, const QVariant& v) {
    values_[control][property] = v.toString();
}

bool TLayoutStore::save() const {
    if (!storeEnabled_) return true;
    TIniFile ini(fileName_);
    // The version key is rewritten only when it differs, so this step alone does not mark an
    // up-to-date file modified.
    if (ini.ReadInteger(kMain, kVersion, 0) != Version) ini.WriteInteger(kMain, kVersion, Version);
    for (auto c = values_.constBegin(); c != values_.constEnd(); ++c)
        for (auto p = c->constBegin(); p != c->constEnd(); ++p)
            // Quoted so that blanks at either end survive the trip.
            ini.WriteString(c.key(), p.key(), QLatin1Char('"') + *p + QLatin1Char('"'));
    return ini.UpdateFile();
}

}  // namespace kvtio
