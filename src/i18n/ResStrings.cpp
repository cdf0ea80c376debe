#include "i18n/ResStrings.h"

#include <atomic>

namespace kvtio {

namespace {

std::atomic<std::shared_ptr<const TResTextSnapshot>>& currentTexts() {
    static std::atomic<std::shared_ptr<const TResTextSnapshot>> texts;
    return texts;
}

}  // namespace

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
    if (!r) return QString();
    if (const std::shared_ptr<const TResTextSnapshot> snap = currentTexts().load()) {
        const auto it = snap->Texts.constFind(name);
        if (it != snap->Texts.constEnd()) return *it;
    }
    return QString::fromUtf8(r->English);
}

QString GetResString(const char* name) { return GetResString(QString::fromLatin1(name)); }

void PublishResStringTexts(std::shared_ptr<const TResTextSnapshot> texts) { currentTexts().store(std::move(texts)); }

int CurrentLanguageLocaleId() {
    const std::shared_ptr<const TResTextSnapshot> snap = currentTexts().load();
    return snap ? snap->LocaleId : -1;
}

bool CurrentLanguageIsChinese() { return CurrentLanguageLocaleId() == 2052; }

}  // namespace kvtio
