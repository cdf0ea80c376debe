/*
 * Keeps the languages read from the language file (or the shipped Chinese one), the custom
 * resource strings section and the index of the active language. Choosing a language turns it into
 * a snapshot published for GetResString and then tells the listeners. TLanguage keeps Entries in
 * file order next to a hash from name to position; Add and Reindex keep the two in step, and the
 * first entry of a name wins. Loading only clamps the active index: nothing is published until
 * SetActiveIndex or Translate runs.
 */
#include "i18n/TranslationStore.h"

#include <QFile>
#include <QSaveFile>
#include <memory>

#include "i18n/ResStrings.h"
#include "platform/Locale.h"

namespace kvtio {

namespace {

// Names the shipped Chinese section has always carried for grid categories
// that are gone; loaded and written back, never shown.
const char* const kFormerCategoryNames[][2] = {
    {"resCptcxCateAPNParams", "APN Params"}, {"resCptcxCateOther", "Other"},
    {"resCptcxCateRemoteParam", "Remote Params"}, {"resCptcxCateWAN", "WAN/LAN"},
    {"resCptcxCateWIFIParam", "WIFI Params"}, {"resCptcxLabelTime", "Time"},
};

// LoadFromFile refuses files above 16 MiB before reading them.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The custom section used when the file has none: every table row's name with its English text, in
// table order.
QList<QPair<QString, QString>> builtInCustomStrings() {
    QList<QPair<QString, QString>> list;
    list.reserve(qsizetype(ResourceStringTexts().size()));
    for (const TResStringText& r : ResourceStringTexts()) list.append({r.Name, r.English});
    return list;
}

TLanguage makeLanguage(int localeId, QList<QPair<QString, QString>> entries) {
    TLanguage lang;
    lang.LocaleId = localeId;
    lang.DisplayName = LocaleDisplayName(localeId);
    lang.Entries = std::move(entries);
    lang.Reindex();
    return lang;
}

}  // namespace

// An unknown name gives an empty string; Find tells it apart from a stored empty text.
QString TLanguage::Text(const QString& name) const {
    const QString* text = Find(name);
    return text ? *text : QString();
}

// The pointer goes into Entries and should not be kept across changes to Entries.
const QString* TLanguage::Find(const QString& name) const {
    const auto it = index_.constFind(name);
    return it == index_.constEnd() ? nullptr : &Entries.at(*it).second;
}

bool TLanguage::Add(const QString& name, const QString& text) {
    // One look-up: the slot of a new name is made, that of a known one found.
    const qsizetype before = index_.size();
    // operator[] adds a slot for a new name, so growth of the hash tells new from known. A known
    // name keeps its first text.
    qsizetype& slot = index_[name];
    if (index_.size() == before) return false;
    slot = Entries.size();
    Entries.append({name, text});
    return true;
}

void TLanguage::Reserve(qsizetype count) {
    Entries.reserve(count);
    index_.reserve(count);
}

void TLanguage::Reindex() {
    index_.clear();
    index_.reserve(Entries.size());
    // Entries stay where they are up to the first repeated name; from there on
    // the later ones move up over the repeats.
    qsizetype kept = 0;
    // For example, the names A, B, A, C keep A at 0 and B at 1, move C to 2 and shrink Entries to
    // 3.
    for (qsizetype i = 0; i < Entries.size(); ++i) {
        const qsizetype before = index_.size();
        qsizetype& slot = index_[Entries.at(i).first];
        if (index_.size() == before) continue;  // a repeated name
        slot = kept;
        if (kept != i) Entries[kept] = std::move(Entries[i]);
        ++kept;
    }
    if (kept != Entries.size()) Entries.resize(kept);
}

// Builds one language, 2052, from the shipped column plus the former category names, and resets
// the custom section to the built-in texts.
void TTranslationStore::LoadBuiltIn() {
    QList<QPair<QString, QString>> chinese;
    for (const TResString& r : ResourceStrings())
        chinese.append({QString::fromLatin1(r.Name), QString::fromUtf8(r.Chinese)});
    for (const auto& extra : kFormerCategoryNames)
        chinese.append({QString::fromLatin1(extra[0]), QString::fromLatin1(extra[1])});
    languages_ = {makeLanguage(2052, std::move(chinese))};
    custom_ = builtInCustomStrings();
    // For example, an active index of 3 becomes 0 with only one language; -1 stays -1.
    active_ = clamp(active_);
}

void TTranslationStore::LoadFromBytes(const QByteArray& bytes) {
    languages_.clear();
    custom_.clear();
    bool haveCustom = false;
    for (TLanguageFileSection& s : ParseLanguageFile(bytes)) {
        // The name is compared without case, and only the first custom section is kept.
        if (s.Name.compare(QLatin1String(ResStringGroupName), Qt::CaseInsensitive) == 0) {
            if (!haveCustom) custom_ = std::move(s.Entries);
            haveCustom = true;
            continue;
        }
        // Only a section named by a positive decimal locale id is a language.
        bool ok = false;
        const int id = s.Name.toInt(&ok, 10);
        // Sections such as "0", "-5" or a name that is not a number are skipped.
        if (!ok || id <= 0) continue;
        languages_.append(makeLanguage(id, std::move(s.Entries)));
    }
    if (!haveCustom) custom_ = builtInCustomStrings();
    active_ = clamp(active_);
}

bool TTranslationStore::LoadFromFile(const QString& fileName, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    // The size is checked before readAll.
    if (f.size() > kMaxFileSize) {
        if (error) *error = QStringLiteral("file too large");
        return false;
    }
    const QByteArray bytes = f.readAll();
    // On a read error the store is left unchanged, because LoadFromBytes has not run yet.
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

QByteArray TTranslationStore::ToBytes() const {
    QList<TLanguageFileSection> sections;
    for (const TLanguage& l : languages_) sections.append({QString::number(l.LocaleId), l.Entries});
    sections.append({QString::fromLatin1(ResStringGroupName), custom_});
    return FormatLanguageFile(sections);
}

// QSaveFile replaces the existing file only on commit, so a failed write leaves the old file in
// place.
bool TTranslationStore::SaveToFile(const QString& fileName, QString* error) const {
    QSaveFile f(fileName);
    const QByteArray bytes = ToBytes();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

const TLanguage* TTranslationStore::ActiveLanguage() const {
    return active_ >= 0 && active_ < languages_.size() ? &languages_.at(active_) : nullptr;
}

int TTranslationStore::clamp(int index) const {
    if (index < -1) return -1;
    // With no languages the result is -1 (English).
    if (index >= languages_.size()) return int(languages_.size()) - 1;
    return index;
}

bool TTranslationStore::SetActiveIndex(int index) {
    index = clamp(index);
    // An unchanged index neither republishes nor notifies.
    if (index == active_) return false;
    active_ = index;
    Translate();
    return true;
}

// Adds every table name the active language lacks: "_Translator" gets the display name, the others
// the English text. It returns the count added, 0 when English is active, and does not republish.
int TTranslationStore::CompleteActiveLanguage() {
    if (active_ < 0 || active_ >= languages_.size()) return 0;
    TLanguage& lang = languages_[active_];
    int added = 0;
    lang.Reserve(lang.Entries.size() + qsizetype(ResourceStringTexts().size()));
    for (const TResStringText& r : ResourceStringTexts())
        if (lang.Add(r.Name, r.Name == QLatin1String("_Translator") ? lang.DisplayName : r.English)) ++added;
    return added;
}

void TTranslationStore::Translate() {
    if (const TLanguage* lang = ActiveLanguage()) {
        auto snap = std::make_shared<TResTextSnapshot>();
        snap->LocaleId = lang->LocaleId;
        const auto& texts = ResourceStringTexts();
        // ByRow has one text per table row, the size currentText checks before reading by row.
        snap->ByRow.reserve(qsizetype(texts.size()));
        for (const TResStringText& r : texts) {
            const QString* text = lang->Find(r.Name);
            snap->ByRow.append(text ? *text : r.English);
        }
        PublishResStringTexts(std::move(snap));
    } else {
        PublishResStringTexts(nullptr);
    }
    // A listener may remove itself while being told.
    const QList<ITranslationListener*> listeners = listeners_;
    for (ITranslationListener* l : listeners)
        if (listeners_.contains(l)) l->TranslationChanged();
}

void TTranslationStore::AddListener(ITranslationListener* listener) {
    if (listener && !listeners_.contains(listener)) listeners_.append(listener);
}

void TTranslationStore::RemoveListener(ITranslationListener* listener) { listeners_.removeAll(listener); }

bool UseBuiltInLanguage(int localeId) {
    TTranslationStore store;
    store.LoadBuiltIn();
    int index = -1;
    // A negative id matches nothing and leaves -1 (English).
    for (qsizetype i = 0; i < store.Languages().size(); ++i)
        if (localeId >= 0 && store.Languages().at(i).LocaleId == localeId) index = int(i);
    store.SetActiveIndex(index);
    // Translate runs again because SetActiveIndex skips it when the index did not change. The
    // published snapshot outlives this temporary store.
    store.Translate();
    return store.ActiveLanguage() != nullptr;
}

}  // namespace kvtio
