#pragma once
// The window layout store: a few properties of a window's controls (widths,
// combo texts, timer intervals), restored when the window is created and
// written when it is destroyed, if storing is switched on.
//
// The store named "KvtIO" is the file "KvtIO" (no extension) in the current
// working folder, or in the configuration folder (GetConfigPath) when the
// working folder is not writable; an absolute name is used as it is. The file
// is UTF-8 INI text: section "Main" with "Version"=2, then one section per
// control with one key per property. A file of another version is ignored.
//
// The window calls save() from its destructor; save() writes only while
// storing is switched on (it is off until setStoreEnabled(true)). Writing keeps
// the other sections of the file, so windows may share one store name.

#include <QMap>
#include <QString>
#include <QVariant>

namespace kvtio {

class TLayoutStore {
public:
    static constexpr int Version = 2;

    explicit TLayoutStore(const QString& name = QStringLiteral("KvtIO"));

    const QString& name() const { return name_; }
    const QString& fileName() const { return fileName_; }

    // The stored value as text (a QVariant holding a QString), or def.
    QVariant value(const QString& control, const QString& property, const QVariant& def = QVariant()) const;
    bool contains(const QString& control, const QString& property) const;
    void setValue(const QString& control, const QString& property, const QVariant& v);

    bool storeEnabled() const { return storeEnabled_; }
    void setStoreEnabled(bool on) { storeEnabled_ = on; }

    // Reads the file again (the values set since are dropped).
    void restore();
    // Writes every value when storing is on. False when the file could not be
    // written; true when written or when storing is off.
    bool save() const;

private:
    QString name_;
    QString fileName_;
    QMap<QString, QMap<QString, QString>> values_;  // control -> property -> text
    bool storeEnabled_ = false;
};

}  // namespace kvtio
