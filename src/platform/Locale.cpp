/*
 * Maps Windows locale ids to Qt locales, POSIX names and ANSI code pages through one fixed table.
 * Lookups by id find the Qt locale and the code page. Lookups by POSIX name find the id. Every
 * lookup scans kLocales from the top, so row order decides which locale a bare language maps to.
 */
#include "platform/Locale.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace kvtio {

namespace {

// A name is matched against posix only after it is normalized to a lowercase language and an
// uppercase territory.
struct LocaleRow {
    int id;
    QLocale::Language language;
    QLocale::Territory territory;
    const char* posix;  // language_TERRITORY
    int codePage;
};

// The locales the language file may name, plus the common ones an installer's
// system may report. A language's first row is its primary locale.
constexpr std::array<LocaleRow, 22> kLocales = {{
    {2052, QLocale::Chinese, QLocale::China, "zh_CN", 936},
    {1028, QLocale::Chinese, QLocale::Taiwan, "zh_TW", 950},
    {3076, QLocale::Chinese, QLocale::HongKong, "zh_HK", 950},
    {4100, QLocale::Chinese, QLocale::Singapore, "zh_SG", 936},
    {1033, QLocale::English, QLocale::UnitedStates, "en_US", 1252},
    {2057, QLocale::English, QLocale::UnitedKingdom, "en_GB", 1252},
    {1031, QLocale::German, QLocale::Germany, "de_DE", 1252},
    {3079, QLocale::German, QLocale::Austria, "de_AT", 1252},
    {2055, QLocale::German, QLocale::Switzerland, "de_CH", 1252},
    {1036, QLocale::French, QLocale::France, "fr_FR", 1252},
    {3084, QLocale::French, QLocale::Canada, "fr_CA", 1252},
    {1049, QLocale::Russian, QLocale::Russia, "ru_RU", 1251},
    {2070, QLocale::Portuguese, QLocale::Portugal, "pt_PT", 1252},
    {1046, QLocale::Portuguese, QLocale::Brazil, "pt_BR", 1252},
    {3082, QLocale::Spanish, QLocale::Spain, "es_ES", 1252},
    {2058, QLocale::Spanish, QLocale::Mexico, "es_MX", 1252},
    {1040, QLocale::Italian, QLocale::Italy, "it_IT", 1252},
    {1041, QLocale::Japanese, QLocale::Japan, "ja_JP", 932},
    {1042, QLocale::Korean, QLocale::SouthKorea, "ko_KR", 949},
    {1045, QLocale::Polish, QLocale::Poland, "pl_PL", 1250},
    {1043, QLocale::Dutch, QLocale::Netherlands, "nl_NL", 1252},
    {1055, QLocale::Turkish, QLocale::Turkey, "tr_TR", 1254},
}};

// Linear scan; callers treat null as an unknown id.
const LocaleRow* rowOf(int id) {
    for (const LocaleRow& r : kLocales)
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace

int LocaleIdFromPosixName(const QString& name) {
    // language[_TERRITORY][.codeset][@modifier]
    QString base = name.trimmed();
    // "zh_CN.UTF-8" is cut at "." to "zh_CN", and "de_DE@euro" at "@" to "de_DE".
    const qsizetype cut = base.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) base.truncate(cut);
    if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX")) return 0;
    // A hyphen also separates, so "pt-BR" matches like "pt_BR".
    base.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = base.split(QLatin1Char('_'));
    // value() gives an empty string for a missing part, so "pt" has no territory and goes straight
    // to the language search.
    const QString language = parts.value(0).toLower();
    const QString territory = parts.value(1).toUpper();
    if (!territory.isEmpty()) {
        const QString full = language + QLatin1Char('_') + territory;
        // An exact language and territory match takes precedence over the primary row.
        for (const LocaleRow& r : kLocales)
            if (full == QLatin1String(r.posix)) return r.id;
    }
    // A language alone, or with a territory we do not list: its primary locale.
    for (const LocaleRow& r : kLocales)
        if (QLatin1String(r.posix).startsWith(language + QLatin1Char('_'))) return r.id;
    // "pt" finds pt_PT first and gives 2070; "de_LU" has no row and falls back to de_DE, giving
    // 1031; an unlisted language gives 0.
    return 0;
}

bool LocaleFromId(int localeId, QLocale* locale) {
    const LocaleRow* r = rowOf(localeId);
    if (!r) return false;
    // A null locale only tests whether the id is known.
    if (locale) *locale = QLocale(r->language, r->territory);
    return true;
}

QString LocaleDisplayName(int localeId) {
    QLocale loc;
    // LocaleFromId fills loc only on success.
    if (!LocaleFromId(localeId, &loc)) return QStringLiteral("<unknown>");
    QString language = loc.nativeLanguageName();
    // Native names can begin in lower case ("français"), so only the first letter is raised.
    if (!language.isEmpty()) language[0] = language[0].toUpper();
    const QString territory = loc.nativeTerritoryName();
    // Some names already say where ("Español de España").
    if (territory.isEmpty() || language.contains(territory, Qt::CaseInsensitive)) return language;
    return QStringLiteral("%1 (%2)").arg(language, territory);
}

int AnsiCodePageOfLocale(int localeId) {
    const LocaleRow* r = rowOf(localeId);
    // Unknown ids give 0; every listed row carries a code page.
    return r ? r->codePage : 0;
}

int SystemAnsiCodePage() {
    const int cp = AnsiCodePageOfLocale(SystemDefaultLocaleId());
    // 1252 is the fallback when the default id has no code page.
    return cp ? cp : 1252;
}

}  // namespace kvtio
