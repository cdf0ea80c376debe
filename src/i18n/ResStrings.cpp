#include "i18n/ResStrings.h"

#include <QHash>

namespace kvtio {

const std::vector<TResString>& ResourceStrings() {
    static const std::vector<TResString> table = {
#include "i18n/ResStringTable.inc"
    };
    return table;
}

const TResString* FindResString(const QString& name) {
    static const QHash<QString, const TResString*> index = [] {
        QHash<QString, const TResString*> h;
        for (const TResString& r : ResourceStrings()) h.insert(QString::fromLatin1(r.Name), &r);
        return h;
    }();
    return index.value(name, nullptr);
}

QString GetResString(const QString& name) {
    const TResString* r = FindResString(name);
    return r ? QString::fromUtf8(r->English) : QString();
}

QString GetResString(const char* name) { return GetResString(QString::fromLatin1(name)); }

}  // namespace kvtio
