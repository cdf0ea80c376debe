// What a model has is said once, in its profile: no source outside the
// profile tables names a product-type constant or compares something with a
// model code. The scan reads the sources of the program and of the simulator
// with their comments and string literals blanked out.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The profile tables: the engine's model profiles with the table of names and
// codes, and the simulator's own register profile of each model.
const QStringList kProfileTables = {
    QStringLiteral("src/device/ModelProfile.cpp"),
    QStringLiteral("src/device/ModelNames.h"),
    QStringLiteral("sim/ModelMap.cpp"),
};

// The text with every comment and every string or character literal replaced
// by spaces (line breaks kept, so that line numbers stay right).
QString blankCommentsAndStrings(const QString& src) {
    QString out = src;
    const qsizetype n = src.size();
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != QLatin1Char('\n')) out[k] = QLatin1Char(' ');
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = src[i];
        const QChar next = i + 1 < n ? src[i + 1] : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            qsizetype end = src.indexOf(QLatin1Char('\n'), i);
            if (end < 0) end = n;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype end = src.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"') &&
                   (i == 0 || !(src[i - 1].isLetterOrNumber() || src[i - 1] == QLatin1Char('_')))) {
            // R"delim( ... )delim"
            const qsizetype open = src.indexOf(QLatin1Char('('), i + 2);
            if (open < 0) break;
            const QString closing = QLatin1Char(')') + src.mid(i + 2, open - i - 2) + QLatin1Char('"');
            qsizetype end = src.indexOf(closing, open + 1);
            end = end < 0 ? n : end + closing.size();
            blank(i + 1, end);
            i = end;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A digit separator (1'000) is no character literal.
            if (c == QLatin1Char('\'') && i > 0 && src[i - 1].isLetterOrNumber()) {
                ++i;
                continue;
            }
            qsizetype k = i + 1;
            while (k < n && src[k] != c && src[k] != QLatin1Char('\n'))
                k += src[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i, std::min(k + 1, n));
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// A product type code: 11 to 20.
const QString kCode = QStringLiteral("(?:1[1-9]|20)(?![\\w.'])");
// Something that holds a model: its name says so (productType, model,
// ProductType, m_profile.model, isEpsilon()...), or one of the short names the
// code uses for it.
const QString kModelish = QStringLiteral(
    "(?:[\\w.>-]*(?:[Mm]odel|[Pp]roduct|[Ee]ps(?:ilon)?)\\w*(?:\\(\\))?|\\b(?:p|code|type)\\b)");
const QString kCmp = QStringLiteral("\\s*(?:==|!=|<=|>=|<|>)\\s*");

struct Rule {
    const char* what;
    QRegularExpression rx;
};

const std::vector<Rule>& rules() {
    static const std::vector<Rule> r = {
        {"a product-type constant",
         QRegularExpression(QStringLiteral("\\bpt(?:AlphaNet|AlphaCell|BetaNet|BetaCell|GammaNet|GammaCell|"
                                           "DeltaCell|DeltaRfC|DeltaRf|Epsilon)\\b"))},
        {"a model compared with a code",
         QRegularExpression(kModelish + kCmp + QStringLiteral("\\b") + kCode)},
        {"a code compared with a model",
         QRegularExpression(QStringLiteral("\\b") + kCode + kCmp + kModelish)},
        {"a model named after its code",
         QRegularExpression(kModelish + QStringLiteral("\\s*=\\s*") + QStringLiteral("\\b") + kCode +
                            QStringLiteral("\\s*[;,}]"))},
        {"the range of the codes",
         QRegularExpression(
             QStringLiteral("(?:[<>]=?\\s*11\\b[^;]*[<>]=?\\s*20\\b)|(?:\\b11\\s*\\.\\.\\s*20\\b)"))},
        {"a list position turned into a code",
         QRegularExpression(
             QStringLiteral("\\b\\w*(?:[Ii]ndex|[Cc]ode|[Mm]odel)\\w*\\s*[+-]\\s*1[01](?![\\w.'])"))},
        {"a list of codes",
         QRegularExpression(QStringLiteral("\\{\\s*") + kCode + QStringLiteral("(?:\\s*,\\s*") + kCode +
                            QStringLiteral(")+\\s*\\}"))},
        {"a case of a model switch",
         QRegularExpression(QStringLiteral("\\bcase\\s+") + kCode + QStringLiteral("\\s*:"))},
    };
    return r;
}

// The offences in one source text: "line: what: text".
QStringList offences(const QString& source) {
    QStringList found;
    const QString code = blankCommentsAndStrings(source);
    const QStringList lines = code.split(QLatin1Char('\n'));
    const QStringList original = source.split(QLatin1Char('\n'));
    // Case labels count inside a switch over a model, when two or more of them
    // are codes (a switch over a Modbus exception code has a case 11 too).
    static const QRegularExpression modelSwitch(QStringLiteral("\\bswitch\\s*\\(\\s*") + kModelish +
                                                QStringLiteral("\\s*\\)"));
    int switchDepth = -1, depth = 0;
    QStringList cases;
    auto closeSwitch = [&] {
        if (cases.size() >= 2) found << cases;
        cases.clear();
        switchDepth = -1;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (switchDepth < 0 && modelSwitch.match(line).hasMatch()) switchDepth = depth;
        for (const Rule& r : rules()) {
            if (!r.rx.match(line).hasMatch()) continue;
            const QString hit = QStringLiteral("%1: %2: %3")
                                    .arg(i + 1)
                                    .arg(QLatin1String(r.what), original.value(i).trimmed());
            if (QLatin1String(r.what) != QLatin1String("a case of a model switch"))
                found << hit;
            else if (switchDepth >= 0)
                cases << hit;
        }
        depth += int(line.count(QLatin1Char('{'))) - int(line.count(QLatin1Char('}')));
        if (switchDepth >= 0 && depth <= switchDepth && line.contains(QLatin1Char('}'))) closeSwitch();
    }
    closeSwitch();
    return found;
}

}  // namespace

// The scan itself: what it must catch and what it must leave alone.
TEST(ModelKnowledge, TheScanCatchesModelCodesAndNothingElse) {
    struct Case {
        const char* source;
        bool offends;
    };
    const Case cases[] = {
        {"if (productType == ptEpsilon) return;", true},
        {"return p == ptBetaNet || p == ptBetaCell;", true},
        {"if (productType == 17 || productType == 19)", true},
        {"const bool eps = productType_ == ModelEpsilon;", false},
        {"constexpr int ModelEpsilon = 20;", true},
        {"if (code < 11 || code > 20) {", true},
        {"if (ok) return (n >= 11 && n <= 20) ? n : 0;", true},
        {"const int code = index + 11;", true},
        {"bool hasDi() const { return model != 15 && model != 16; }", true},
        {"if (13 == m_profile.model) x();", true},
        {"if (inList(m, {11, 13, 15})) {", true},
        {"switch (code) {\n    case 13:\n    case 14:\n        break;\n}", true},
        {"bool isEpsilon() const { return model == 20; }", true},
        {"int model = 11;", true},
        // Unrelated numbers, and codes inside comments and texts.
        {"if (fc != 5 && fc != 6 && fc != 16) return nullptr;", false},
        {"for (int k = 1; k <= 16; ++k) keys << TIoKey::output(k);", false},
        {"switch (element.Channel) {\n    case 12:\n        break;\n}", false},
        {"switch (code) {\n    case 10: return a;\n    case 11: return b;\n}", false},
        {"switch (model) {\n    case 20: return a;\n}\nswitch (x) {\n    case 13:\n    case 14:\n}", false},
        {"return QStringLiteral(\"--model needs a code 11..20\");", false},
        {"// on 13 and 14 one box serves both: productType == 13", false},
        {"/* models 11 to 19 */ int x = 0;", false},
        {"const char* t = R\"(\n  --model 11..20 ALPHA-NET\n)\";", false},
        {"v = std::min(kMaxWidth, v * 10 + 11);", false},
        {"if (value.size() > 12) return std::nullopt;", false},
        {"s.Eletric[i] = p == QLatin1String(\"A\");", false},
        {"int maxAttempts = 10;", false},
        {"addr = 1496 + 24 * n; if (type == 1) s.Type = x;", false},
        {"if (code == 0x50) return Quantity::Temperature;", false},
        {"if (code >= 0x60) return Quantity::Current;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(!offences(QString::fromUtf8(c.source)).isEmpty(), c.offends)
            << offences(QString::fromUtf8(c.source)).join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ModelKnowledge, OnlyTheProfileTablesKnowTheModelCodes) {
    const QDir root(QStringLiteral(KVTIO_SOURCE_DIR));
    QStringList found;
    int files = 0;
    for (const char* top : {"src", "sim"}) {
        QDirIterator it(root.filePath(QLatin1String(top)),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.inc")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = root.relativeFilePath(path);
            if (kProfileTables.contains(rel)) continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
            ++files;
            for (const QString& o : offences(QString::fromUtf8(f.readAll())))
                found << rel + QLatin1Char(':') + o;
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    // The allow-list names files that exist.
    for (const QString& t : kProfileTables) EXPECT_TRUE(QFile::exists(root.filePath(t))) << t.toStdString();
}
