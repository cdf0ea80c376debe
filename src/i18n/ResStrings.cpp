#include "i18n/ResStrings.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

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

const std::vector<TResStringText>& ResourceStringTexts() {
    static const std::vector<TResStringText> texts = [] {
        std::vector<TResStringText> v;
        v.reserve(ResourceStrings().size());
        for (const TResString& r : ResourceStrings()) v.push_back({QString::fromLatin1(r.Name), QString::fromUtf8(r.English)});
        return v;
    }();
    return texts;
}

namespace {

// Row numbers by name, for both kinds of name a caller may have.
qsizetype rowOf(const QString& name) {
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> h;
        const auto& texts = ResourceStringTexts();
        for (size_t i = 0; i < texts.size(); ++i) h.insert(texts[i].Name, qsizetype(i));
        return h;
    }();
    return index.value(name, -1);
}

qsizetype rowOf(const char* name) {
    static const std::unordered_map<std::string_view, qsizetype> index = [] {
        std::unordered_map<std::string_view, qsizetype> h;
        const auto& table = ResourceStrings();
        for (size_t i = 0; i < table.size(); ++i) h[table[i].Name] = qsizetype(i);  // as the other index: the last row of a name
        return h;
    }();
    if (!name) return -1;
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

QString currentText(qsizetype row) {
    if (row < 0) return QString();
    const TResStringText& t = ResourceStringTexts()[size_t(row)];
    if (const std::shared_ptr<const TResTextSnapshot> snap = currentTexts().load()) {
        if (snap->ByRow.size() == qsizetype(ResourceStringTexts().size())) return snap->ByRow.at(row);
        const auto it = snap->Texts.constFind(t.Name);
        if (it != snap->Texts.constEnd()) return *it;
    }
    return t.English;
}

}  // namespace

const TResString* FindResString(const QString& name) {
    const qsizetype row = rowOf(name);
    return row < 0 ? nullptr : &ResourceStrings()[size_t(row)];
}

QString GetResString(const QString& name) { return currentText(rowOf(name)); }

// Captions ask by C string on every pass: looked up as it is, without making a QString of it.
QString GetResString(const char* name) { return currentText(rowOf(name)); }

void PublishResStringTexts(std::shared_ptr<const TResTextSnapshot> texts) { currentTexts().store(std::move(texts)); }

int CurrentLanguageLocaleId() {
    const std::shared_ptr<const TResTextSnapshot> snap = currentTexts().load();
    return snap ? snap->LocaleId : -1;
}

bool CurrentLanguageIsChinese() { return CurrentLanguageLocaleId() == 2052; }

QString PairText(const QHash<QString, TTextPair>& table, const QString& key) {
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return key;
    return QString::fromUtf8(CurrentLanguageIsChinese() ? it->Zh : it->En);
}

}  // namespace kvtio
