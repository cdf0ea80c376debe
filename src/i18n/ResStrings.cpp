#include "i18n/ResStrings.h"

#include <mutex>

namespace kvtio {

namespace {

// The current snapshot. The lock guards only the pointer (a copy or a swap);
// the snapshot itself never changes once published, so readers use it
// without any lock while the next language is being put in place.
struct CurrentTexts {
    std::mutex mutex;
    std::shared_ptr<const TResTextSnapshot> texts;

    std::shared_ptr<const TResTextSnapshot> load() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    void store(std::shared_ptr<const TResTextSnapshot> next) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            texts.swap(next);
        }
        // The previous snapshot, when this was its last user, goes outside the lock.
    }
};

CurrentTexts& currentTexts() {
    static CurrentTexts current;
    return current;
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
