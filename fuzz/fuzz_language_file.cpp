// The language file over any bytes.
//
// The input is the file's contents. The store loads it; every language is
// chosen in turn, completed and translated, and then every resource string
// must yield a text (the built-in one where the file has none). What the store
// writes must read back to the same languages and entries and write again to
// the same bytes.

#include <QByteArray>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "i18n/LanguageFile.h"
#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"

using namespace kvtio;

namespace {

// Each resource string's name and English text as made from the table's own C
// strings: once for the process, not for every input and language.
const std::vector<std::pair<QString, QString>>& builtInTexts() {
    static const std::vector<std::pair<QString, QString>> texts = [] {
        std::vector<std::pair<QString, QString>> v;
        for (const TResString& r : ResourceStrings()) v.emplace_back(QString::fromLatin1(r.Name), QString::fromUtf8(r.English));
        return v;
    }();
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& table = ResourceStrings();
    const auto& builtIn = builtInTexts();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TTranslationStore store;
    store.LoadFromBytes(bytes);
    for (int i = -1; i < int(store.Languages().size()); ++i) {
        store.SetActiveIndex(i);
        store.CompleteActiveLanguage();
        store.Translate();
        const TLanguage* lang = store.ActiveLanguage();
        KVTIO_FUZZ_CHECK((lang == nullptr) == (i == -1));
        for (size_t k = 0; k < table.size(); ++k) {
            const QString& name = builtIn[k].first;
            const QString text = GetResString(table[k].Name);
            KVTIO_FUZZ_CHECK(!lang || lang->Has(name));
            KVTIO_FUZZ_CHECK(text == (lang ? lang->Text(name) : builtIn[k].second));
        }
    }
    PublishResStringTexts(nullptr);

    const QByteArray written = store.ToBytes();
    KVTIO_FUZZ_CHECK(written.startsWith("\xFF\xFE"));
    TTranslationStore again;
    again.LoadFromBytes(written);
    KVTIO_FUZZ_CHECK(again.Languages().size() == store.Languages().size());
    for (qsizetype i = 0; i < store.Languages().size(); ++i) {
        KVTIO_FUZZ_CHECK(again.Languages()[i].LocaleId == store.Languages()[i].LocaleId);
        // Lone CR or LF inside a text come back as a line break.
        const auto& a = again.Languages()[i].Entries;
        const auto& b = store.Languages()[i].Entries;
        KVTIO_FUZZ_CHECK(a.size() == b.size());
        for (qsizetype k = 0; k < a.size(); ++k) KVTIO_FUZZ_CHECK(a[k].first == b[k].first);
    }
    KVTIO_FUZZ_CHECK(again.ToBytes() == written);
    return 0;
}
