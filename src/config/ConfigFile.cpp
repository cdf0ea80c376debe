/*
 * Reads, writes, checks and compares kvtio configuration files: JSON objects with model, sensor
 * letters, identity, grid rows, report and logic lines, and optional raw register words keyed by
 * start address. Parsing checks format, version, model and sensors, then puts the rows in the
 * grid's order. Stored register words are used only when decoding them still gives the saved text,
 * so an edited text is encoded anew instead. ValidateConfig and CompareConfigs both build the
 * register map for a model and sensors and share these helpers, so rows, report blocks and logic
 * lines compare by words where either side holds them and by text otherwise.
 */
#include "config/ConfigFile.h"

#include <QFile>
#include <climits>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include "config/Logic.h"
#include "config/ParamWrite.h"
#include "config/Report.h"
#include "device/RowIds.h"

namespace kvtio {

namespace {

// JSON key names, shared by ConfigFileJson and ParseConfigFile so the writer and the parser agree.
const QString kFormat = QStringLiteral("format");
const QString kVersion = QStringLiteral("version");
const QString kModel = QStringLiteral("model");
const QString kModelName = QStringLiteral("modelName");
const QString kSensors = QStringLiteral("sensors");
const QString kIdentity = QStringLiteral("identity");
const QString kRows = QStringLiteral("rows");
const QString kReport = QStringLiteral("report");
const QString kLogic = QStringLiteral("logic");
const QString kSecrets = QStringLiteral("secrets");
const QString kRegisters = QStringLiteral("registers");

// The values without trailing empty editors, so that a row saved with fewer
// editor values than the grid has compares equal.
QStringList trimmed(QStringList v) {
    while (!v.isEmpty() && v.last().isEmpty()) v.removeLast();
    return v;
}

// Fails when the value is not an array or any element is not a string; an empty array gives an
// empty list.
std::optional<QStringList> stringList(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString()) return std::nullopt;
        out << e.toString();
    }
    return out;
}

QString joinValues(const QStringList& v) { return v.join(QLatin1Char(',')); }

}  // namespace

// First match by name; the pointer points into Rows and stays valid only while Rows is unchanged.
const QStringList* TConfigFile::row(const QString& name) const {
    for (const auto& [n, v] : Rows)
        if (n == name) return &v;
    return nullptr;
}

// Two bytes per word in upper-case hex, separated by spaces; a trailing odd byte is dropped.
// Example: bytes 0A 1B 00 00 give "0A1B 0000".
QString RegisterWordsText(const QByteArray& bytes) {
    QStringList words;
    for (int i = 0; i + 1 < bytes.size(); i += 2) words << QString::fromLatin1(bytes.mid(i, 2).toHex().toUpper());
    return words.join(QLatin1Char(' '));
}

// The pattern needs groups of exactly four hex digits separated by single spaces, so empty text
// fails and the result always has an even number of bytes.
std::optional<QByteArray> ParseRegisterWords(const QString& text) {
    static const QRegularExpression rx(QStringLiteral("^[0-9A-Fa-f]{4}( [0-9A-Fa-f]{4})*$"));
    if (!rx.match(text).hasMatch()) return std::nullopt;
    return QByteArray::fromHex(QString(text).remove(QLatin1Char(' ')).toLatin1());
}

// Per sensor, A when Eletric is set, else V when Voltage is set, else -; A wins when both are set.
// Example: "A,V,-,V".
QString SensorLetters(const TSensorFlags& s) {
    QStringList out;
    for (int k = 0; k < 4; ++k)
        out << (s.Eletric[size_t(k)] ? QStringLiteral("A") : s.Voltage[size_t(k)] ? QStringLiteral("V") : QStringLiteral("-"));
    return out.join(QLatin1Char(','));
}

bool IsIdentityRow(const QString& rowName) {
    const TRowInfo* r = FindRowInfo(rowName);
    return r && r->Identity;
}

// A configuration row has a grid row and a non-empty write hint, that is, a way to be written from
// the grid.
bool IsConfigRow(const TRegisterMap& map, const QString& rowName) {
    const TDataBind* tpl = map.rowTemplate(rowName);
    return tpl && tpl->Row && !GridWriteHint(tpl->DataType, tpl->Len).isEmpty();
}

// Rows are keyed by their ids; register keys are decimal start addresses. Secrets, report and
// logic are written only when set, so a file tells an empty report or logic list apart from none.
QByteArray ConfigFileJson(const TConfigFile& f) {
    QJsonObject o;
    o[kFormat] = ConfigFileFormat;
    o[kVersion] = ConfigFileVersion;
    o[kModel] = f.Model;
    o[kModelName] = ProductName(f.Model);
    o[kSensors] = SensorLetters(f.Sensors);
    if (f.Secrets) o[kSecrets] = true;
    o[kIdentity] = f.Identity;
    QJsonObject rows;
    for (const auto& [name, values] : f.Rows) rows[RowIdOf(name)] = QJsonArray::fromStringList(values);
    o[kRows] = rows;
    if (f.HasReport) o[kReport] = QJsonArray::fromStringList(f.Report);
    if (f.HasLogic) o[kLogic] = QJsonArray::fromStringList(f.Logic);
    if (!f.Registers.isEmpty()) {
        QJsonObject regs;
        for (auto it = f.Registers.begin(); it != f.Registers.end(); ++it)
            regs[QString::number(it.key())] = RegisterWordsText(it.value());
        o[kRegisters] = regs;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Each check returns at once with an error and no file; File is set only when every section
// passed.
TConfigLoad ParseConfigFile(const QByteArray& json) {
    TConfigLoad r;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        r.Error = QStringLiteral("not a JSON object (%1 at byte %2)").arg(pe.errorString()).arg(pe.offset);
        return r;
    }
    const QJsonObject o = doc.object();
    if (o.value(kFormat).toString() != ConfigFileFormat) {
        r.Error = QStringLiteral("not a kvtio configuration file (\"format\" is not \"%1\")").arg(ConfigFileFormat);
        return r;
    }
    // A missing or non-integer version reads as 0 and is refused.
    const int version = o.value(kVersion).toInt(0);
    if (version < 1 || version > ConfigFileVersion) {
        r.Error = QStringLiteral("configuration file version %1 is not supported (this program reads 1 to %2)")
                      .arg(o.value(kVersion).toVariant().toString())
                      .arg(ConfigFileVersion);
        return r;
    }
    TConfigFile f;
    f.Model = o.value(kModel).toInt(0);
    if (!IsValidProductType(f.Model)) {
        r.Error = QStringLiteral("\"model\" is not a product type code 11 to 20");
        return r;
    }
    // A file without sensors is read as four voltage sensors.
    const QString letters = o.value(kSensors).toString(QStringLiteral("V,V,V,V"));
    static const QRegularExpression lettersRx(QStringLiteral("^[AV-](,[AV-]){3}$"));
    if (!lettersRx.match(letters).hasMatch()) {
        r.Error = QStringLiteral("\"sensors\" must be four of A, V or - separated by commas");
        return r;
    }
    f.Sensors = TSensorFlags::FromLetters(letters);
    f.Secrets = o.value(kSecrets).toBool(false);
    f.Identity = o.value(kIdentity).toObject();
    if (!o.value(kRows).isObject()) {
        r.Error = QStringLiteral("\"rows\" must be an object of row names and value lists");
        return r;
    }
    // Rows by id (or by the grid's row name, as version 1 files have them),
    // in the grid's order, then keys the model does not know (validation
    // reports them).
    const QJsonObject rows = o.value(kRows).toObject();
    // The map of the file's own model and sensors resolves the row keys.
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(f.Model, f.Sensors);
    QList<QPair<int, QPair<QString, QStringList>>> ordered;
    QSet<QString> taken;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const std::optional<QStringList> v = stringList(it.value());
        if (!v) {
            r.Error = QStringLiteral("row %1: the values must be a list of texts").arg(it.key());
            return r;
        }
        // A key is resolved by the map first, then by the grid row info; a key neither knows is
        // kept as it stands, so ValidateConfig can report it.
        QString name = ResolveRowName(*map, it.key());
        if (name.isEmpty()) name = FindRowInfo(it.key()) ? FindRowInfo(it.key())->key() : it.key();
        // Checked after resolution, so one row given once by id and once by name counts as given
        // twice.
        if (taken.contains(name)) {
            r.Error = QStringLiteral("row %1 is given twice").arg(RowIdOf(name));
            return r;
        }
        taken.insert(name);
        // Rows the grid does not define get INT_MAX, so the stable sort puts them last, in the
        // JSON object's key order.
        int order = INT_MAX;
        const auto& defs = GridRowDefs();
        for (size_t k = 0; k < defs.size(); ++k)
            if (defs[k].name() == name) order = int(k);
        ordered.append({order, {name, *v}});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, row] : ordered) f.Rows.append(row);
    // HasReport is set for any present list, even an empty one.
    if (o.contains(kReport)) {
        const std::optional<QStringList> v = stringList(o.value(kReport));
        if (!v) {
            r.Error = QStringLiteral("\"report\" must be a list of SETTING=VALUE texts");
            return r;
        }
        f.HasReport = true;
        f.Report = *v;
    }
    if (o.contains(kLogic)) {
        const std::optional<QStringList> v = stringList(o.value(kLogic));
        if (!v) {
            r.Error = QStringLiteral("\"logic\" must be a list of instruction texts");
            return r;
        }
        f.HasLogic = true;
        f.Logic = *v;
    }
    if (o.contains(kRegisters)) {
        if (!o.value(kRegisters).isObject()) {
            r.Error = QStringLiteral("\"registers\" must be an object of start addresses and register words");
            return r;
        }
        const QJsonObject regs = o.value(kRegisters).toObject();
        for (auto it = regs.begin(); it != regs.end(); ++it) {
            bool ok = false;
            // The key must be a decimal number from 0 to 65535 and the value must pass
            // ParseRegisterWords; either failure refuses the file.
            const uint addr = it.key().toUInt(&ok);
            const std::optional<QByteArray> words =
                it.value().isString() ? ParseRegisterWords(it.value().toString()) : std::nullopt;
            if (!ok || addr > 0xFFFF || !words) {
                r.Error = QStringLiteral("registers %1: expected a start address 0 to 65535 and words such as \"0A1B 0000\"")
                              .arg(it.key());
                return r;
            }
            f.Registers.insert(quint16(addr), *words);
        }
    }
    r.File = f;
    return r;
}

// File errors and parse errors both come back in Error, the latter prefixed with the path.
TConfigLoad LoadConfigFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TConfigLoad r;
        r.Error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return r;
    }
    // A configuration is a few kilobytes; anything past a megabyte is no such file.
    if (file.size() > (1 << 20)) {
        TConfigLoad r;
        r.Error = QStringLiteral("%1 is too large for a configuration file").arg(path);
        return r;
    }
    TConfigLoad r = ParseConfigFile(file.readAll());
    if (!r.Error.isEmpty()) r.Error = path + QStringLiteral(": ") + r.Error;
    return r;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an existing file as it was. error may be null.
bool SaveConfigFile(const QString& path, const TConfigFile& f, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(ConfigFileJson(f));
    if (!file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// ---- blocks known as register words ---------------------------------------------

namespace {

TConfigDifference difference(TConfigDifference::Section part, const QString& key, const QString& left,
                             const QString& right) {
    TConfigDifference d;
    d.Part = part;
    d.Key = key;
    d.Left = left;
    d.Right = right;
    return d;
}

// Trailing empty editors do not count, so ["5", ""] equals ["5"].
bool sameTexts(const QStringList& a, const QStringList& b) { return trimmed(a) == trimmed(b); }

// The words a side holds for a block of len registers at addr.
std::optional<QByteArray> storedWords(const TConfigFile& f, int addr, int len) {
    // The block must start at a non-negative address and hold exactly len registers; len 2 needs
    // exactly 4 bytes stored at that address.
    if (addr < 0) return std::nullopt;
    const auto it = f.Registers.constFind(quint16(addr));
    if (it == f.Registers.constEnd() || it->size() != 2 * len) return std::nullopt;
    return *it;
}

// A row's words when the row's text still says what they say.
std::optional<QByteArray> rowStoredWords(const TRegisterMap& map, const TConfigFile& f, const QString& name) {
    // The words are decoded into editor texts, with an empty text where an editor has no value,
    // and compared with the saved values; when the text was edited after reading, the words are
    // not used and the text wins.
    const TDataBind* tpl = map.rowTemplate(name);
    const QStringList* values = f.row(name);
    if (!tpl || !values) return std::nullopt;
    const std::optional<QByteArray> words = storedWords(f, tpl->StartAddr, tpl->Len);
    if (!words) return std::nullopt;
    const std::optional<TEditorTexts> texts = decodeRowValue(tpl->DataType, *words);
    if (!texts) return std::nullopt;
    QStringList shown;
    for (const auto& t : *texts) shown << t.value_or(QString());
    if (!sameTexts(shown, *values)) return std::nullopt;
    return words;
}

// A row's words: stored, or else encoded from its text.
std::optional<QByteArray> rowWords(const TRegisterMap& map, const TConfigFile& f, const QString& name) {
    // Stored words that still match the text come first; otherwise the text is encoded, and a
    // refused encoding gives no words.
    if (const auto w = rowStoredWords(map, f, name)) return w;
    const TDataBind* tpl = map.rowTemplate(name);
    const QStringList* values = f.row(name);
    if (!tpl || !values) return std::nullopt;
    const TEncodedData e = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(*values), 0);
    if (!e.ok()) return std::nullopt;
    return e.Data;
}

// The first non-empty word, the instruction number: "3 on ..." gives "3".
QString logicKey(const QString& line) { return line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty); }

const QString* logicLine(const TConfigFile& f, int row) {
    // row is zero-based and the line number one-based, so row 2 matches lines starting with "3";
    // the first such line wins.
    const QString key = QString::number(row + 1);
    for (const QString& l : f.Logic)
        if (logicKey(l) == key) return &l;
    return nullptr;
}

// An instruction's words when its line still says what they say.
std::optional<QByteArray> logicStoredWords(int model, const TConfigFile& f, int row) {
    const QString* line = logicLine(f, row);
    if (!line) return std::nullopt;
    // An instruction is a block of 4 registers; its words count only when the text regenerated
    // from them equals the saved line after whitespace is simplified.
    const std::optional<QByteArray> words = storedWords(f, LogicRowAddress(row), 4);
    if (!words) return std::nullopt;
    const std::optional<TrLogicCmd> cmd = decodeLogic(*words);
    if (!cmd || LogicRowText(model, row, DecodeLogicRow(model, *cmd)) != line->simplified()) return std::nullopt;
    return words;
}

std::optional<QByteArray> logicWords(int model, const TConfigFile& f, int row) {
    if (const auto w = logicStoredWords(model, f, row)) return w;
    const QString* line = logicLine(f, row);
    if (!line) return std::nullopt;
    const TLogicCommand c = encodeLogicCommand(model, 1, LogicLineCommand(*line));
    // Anything but exactly four register values gives no words.
    if (!c.Error.isEmpty() || c.Request.Values.size() != 4) return std::nullopt;
    return BytesFromWords(c.Request.Values);
}

// The report blocks of the model: start address and length.
QList<QPair<quint16, int>> reportBlocks(const TRegisterMap& map) {
    QList<QPair<quint16, int>> out;
    for (const auto& [addr, tpl] : map.FDataDictionary)
        if (tpl->DataType == TDtaType::TReport || tpl->DataType == TDtaType::TReportDeltaAI)
            out.append({tpl->StartAddr, tpl->Len});
    // Sorted by start address, so the blocks come in a fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

// The report blocks a side holds as words, when its settings lines still say
// what the words say.
std::optional<QMap<quint16, QByteArray>> reportStoredWords(const TRegisterMap& map, const TConfigFile& f) {
    // Only blocks stored at their exact size are taken; at least one is needed. The lines rebuilt
    // from those blocks must equal the saved lines as sorted sets after simplifying whitespace, so
    // line order in the file does not matter.
    if (!f.HasReport) return std::nullopt;
    QMap<quint16, QByteArray> words;
    QList<QPair<quint16, QByteArray>> blocks;
    for (const auto& [addr, len] : reportBlocks(map))
        if (const auto w = storedWords(f, addr, len)) {
            words.insert(addr, *w);
            blocks.append({addr, *w});
        }
    if (words.isEmpty()) return std::nullopt;
    QStringList lines = ReportStateLines(map.ProductType, f.Sensors,
                                         ReportStateFromBlocks(map.ProductType, f.Sensors, blocks));
    QStringList given;
    for (const QString& l : f.Report) given << l.simplified();
    lines.sort();
    given.sort();
    if (lines != given) return std::nullopt;
    return words;
}

// Whether the register map has a block of this address and size that a file
// may hold: a configuration row, a report block or an instruction.
bool knownBlock(const TRegisterMap& map, quint16 addr, int bytes) {
    // Rows in the bind queue are matched first; the dictionary then adds report and logic blocks
    // and any configuration row not queued. Address and byte size must both match.
    for (const auto& tpl : map.FBindQueue)
        if (tpl->StartAddr == addr && 2 * tpl->Len == bytes && tpl->Row && IsConfigRow(map, tpl->Row->name()))
            return true;
    for (const auto& [key, tpl] : map.FDataDictionary) {
        if (tpl->StartAddr != addr || 2 * tpl->Len != bytes) continue;
        if (tpl->DataType == TDtaType::TReport || tpl->DataType == TDtaType::TReportDeltaAI ||
            tpl->DataType == TDtaType::Tlogic)
            return true;
        if (tpl->Row && IsConfigRow(map, tpl->Row->name())) return true;
    }
    return false;
}

}  // namespace

TRtuRequest RegisterWriteRequest(uint8_t devId, quint16 addr, const QByteArray& words) {
    return TRtuRequest::writeRegisters(devId, addr, WordsFromBytes(words));
}

QStringList ValidateConfig(const TConfigFile& f, int model, const TSensorFlags& sensors) {
    QStringList why;
    // A model or sensor mismatch returns that one reason at once, since the register map would not
    // fit the file; past these, every problem found is collected.
    if (f.Model != model) {
        why << QStringLiteral("the file is for %1 (%2), the module is %3 (%4)")
                   .arg(ProductName(f.Model))
                   .arg(f.Model)
                   .arg(ProductName(model))
                   .arg(model);
        return why;
    }
    if (!(f.Sensors == sensors)) {
        why << QStringLiteral("the file was saved with sensors %1, the module is set up with %2")
                   .arg(SensorLetters(f.Sensors), SensorLetters(sensors));
        return why;
    }
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(model, sensors);
    for (const auto& [name, values] : f.Rows) {
        const TDataBind* tpl = map->rowTemplate(name);
        if (!tpl || !tpl->Row) {
            why << QStringLiteral("%1: %2 has no such row").arg(RowIdOf(name), ProductName(model));
            continue;
        }
        if (!IsConfigRow(*map, name)) {
            why << QStringLiteral("%1: the row is not written from the grid").arg(RowIdOf(name));
            continue;
        }
        // Fewer values than editors are allowed here; a missing value shows up as not ready when
        // the row is encoded.
        if (values.size() > tpl->Row->EditorCount) {
            why << QStringLiteral("%1: %2 value(s) for %3 editor(s)").arg(RowIdOf(name)).arg(values.size()).arg(tpl->Row->EditorCount);
            continue;
        }
        // A password saved masked cannot be written back.
        if (IsPasswordRow(name) && values.contains(QStringLiteral("********"))) {
            why << QStringLiteral("%1: the password was saved masked").arg(RowIdOf(name));
            continue;
        }
        // A row whose stored words still decode to its text is written as stored and needs no
        // encoding check.
        if (rowStoredWords(*map, f, name)) continue;  // written as read
        const TEncodedData e = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(values), 0);
        // Refused gives the encoder's warning or a generic text; any other status short of Ready
        // means a value is missing.
        if (e.Status == TEncodeStatus::Refused)
            why << QStringLiteral("%1=%2: %3").arg(RowIdOf(name), joinValues(values),
                                                   e.Warning.isEmpty() ? QStringLiteral("value refused") : e.Warning);
        else if (e.Status != TEncodeStatus::Ready)
            why << QStringLiteral("%1: needs a value for each of its %2 editor(s)").arg(RowIdOf(name)).arg(tpl->Row->EditorCount);
    }
    if (f.HasReport && !f.Report.isEmpty()) {
        if (!HasReport(model)) {
            why << QStringLiteral("report: %1 has no report settings").arg(ProductName(model));
        } else {
            // When the stored blocks match the lines, the loop stops before checking any line.
            const bool asRead = reportStoredWords(*map, f).has_value();
            for (const QString& line : f.Report) {
                if (asRead) break;                        // written as read
                // Lines whose first value after "=" is none or timed are only compared, never
                // written, so they are not encoded.
                if (!ReportLineSettable(line)) continue;  // compared, never written
                const TReportBatch b = encodeReportSettings(model, sensors, 1, {line}, TReportState{});
                if (!b.Error.isEmpty()) why << QStringLiteral("report ") + b.Error;
            }
        }
    }
    if (f.HasLogic && !f.Logic.isEmpty()) {
        if (!HasLogic(model)) {
            why << QStringLiteral("logic: %1 has no logic instructions").arg(ProductName(model));
        } else {
            QSet<QString> seen;
            for (const QString& line : f.Logic) {
                const QStringList args = LogicLineCommand(line);
                const int row = args.value(0).toInt() - 1;
                // A line counts as read only for the first line of its number: logicLine finds the
                // first line with that number, and a later line with the same number falls through
                // to the encoder and, when it encodes, is reported as given twice.
                if (row >= 0 && row < LogicRowCount && logicStoredWords(model, f, row) && !seen.contains(args.value(0))) {
                    seen.insert(args.value(0));  // written as read
                    continue;
                }
                const TLogicCommand c = encodeLogicCommand(model, 1, args);
                if (!c.Error.isEmpty())
                    why << QStringLiteral("logic %1: %2").arg(line, c.Error);
                else if (seen.contains(args.value(0)))
                    why << QStringLiteral("logic %1: instruction %2 is given twice").arg(line, args.value(0));
                seen.insert(args.value(0));
            }
        }
    }
    // Each stored block must match a configuration row, report block or instruction of the
    // module's map at the same address and size.
    for (auto it = f.Registers.begin(); it != f.Registers.end(); ++it)
        if (!knownBlock(*map, it.key(), int(it.value().size())))
            why << QStringLiteral("registers %1: %2 has no block of %3 register(s) there")
                       .arg(it.key())
                       .arg(ProductName(model))
                       .arg(it.value().size() / 2);
    return why;
}

QString SectionWord(TConfigDifference::Section s) {
    switch (s) {
        case TConfigDifference::Section::Row: return QStringLiteral("row");
        case TConfigDifference::Section::Report: return QStringLiteral("report");
        case TConfigDifference::Section::Logic: return QStringLiteral("logic");
    }
    return QString();
}

// Texts that differ but encode to the same words count as equal; a refused encoding on either side
// counts as different.
bool SameRowValues(const TRegisterMap& map, const QString& rowName, const QStringList& a, const QStringList& b) {
    if (trimmed(a) == trimmed(b)) return true;
    const TDataBind* tpl = map.rowTemplate(rowName);
    if (!tpl) return false;
    const TEncodedData ea = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(a), 0);
    const TEncodedData eb = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(b), 0);
    return ea.ok() && eb.ok() && ea.Data == eb.Data;
}

// Looks at the first value after "=" up to a comma: "X=timed,5" gives "timed", so the line is not
// settable.
bool ReportLineSettable(const QString& line) {
    const QString first = line.section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0).trimmed();
    return first != QLatin1String("none") && first != QLatin1String("timed");
}

QString ReportSettingKey(const QString& line) { return line.section(QLatin1Char('='), 0, 0).trimmed(); }

// Example: "3 on A - B C D E" gives 3 set A B C D --reserved E, each "-" dropped; "3 off" gives 3
// clear. Lines that are neither pass through unchanged.
QStringList LogicLineCommand(const QString& line) {
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() == 2 && w[1] == QLatin1String("off")) return {w[0], QStringLiteral("clear")};
    if (w.size() < 2 || w[1] != QLatin1String("on")) return w;  // refused by the encoder
    // N on CONDITION INPUT OUTPUT ACTION THRESHOLD RESERVED, "-" where none.
    QStringList args{w[0], QStringLiteral("set")};
    for (int i = 2; i < w.size() && i < 7; ++i)
        if (w[i] != QLatin1String("-")) args << w[i];
    if (w.size() >= 8) args << QStringLiteral("--reserved") << w[7];
    if (w.size() > 8) args << w.mid(8);  // extra words: refused by the encoder
    return args;
}

QList<TConfigDifference> CompareConfigs(const TConfigFile& left, const TConfigFile& right,
                                        const TCompareOptions& opt) {
    using S = TConfigDifference::Section;
    QList<TConfigDifference> out;
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(left.Model, left.Sensors);
    // Words are compared only when both sides share model and sensors, since the map is built from
    // the left side.
    const bool sameModel = left.Model == right.Model && left.Sensors == right.Sensors;
    // Texts alike, words not: the words say what differs.
    auto shown = [](const QString& a, const QString& b, const std::optional<QByteArray>& wa,
                    const std::optional<QByteArray>& wb, bool left) {
        const QString& t = left ? a : b;
        const std::optional<QByteArray>& w = left ? wa : wb;
        if (a == b && wa && wb && !t.isEmpty()) return QStringLiteral("%1 [%2]").arg(t, RegisterWordsText(*w));
        return t;
    };

    // Rows in the grid's order.
    QStringList names;
    // Left rows keep their order, then rows only on the right are appended unless LeftKeysOnly.
    for (const auto& [n, v] : left.Rows) names << n;
    if (!opt.LeftKeysOnly)
        for (const auto& [n, v] : right.Rows)
            if (!names.contains(n)) names << n;
    for (const QString& n : names) {
        if (opt.SkipIdentity && IsIdentityRow(n)) continue;
        if (opt.SkipSecrets && IsPasswordRow(n)) continue;
        const QStringList* a = left.row(n);
        const QStringList* b = right.row(n);
        const std::optional<QByteArray> wa = sameModel && a ? rowWords(*map, left, n) : std::nullopt;
        const std::optional<QByteArray> wb = sameModel && b ? rowWords(*map, right, n) : std::nullopt;
        // Words decide only when both sides have words and at least one side holds stored ones;
        // otherwise texts decide, through encoding when the models match.
        const bool byWords = wa && wb && (rowStoredWords(*map, left, n) || rowStoredWords(*map, right, n));
        if (byWords ? *wa == *wb
                    : a && b && (sameModel ? SameRowValues(*map, n, *a, *b) : trimmed(*a) == trimmed(*b)))
            continue;
        TConfigDifference d = difference(S::Row, n, a ? joinValues(*a) : QString(), b ? joinValues(*b) : QString());
        if (byWords) {
            d.Left = shown(d.Left, d.Right, wa, wb, true);
            d.Right = shown(joinValues(*a), d.Right, wa, wb, false);
        }
        // Address and Words carry the left side's stored block, when it has one.
        if (const auto stored = rowStoredWords(*map, left, n)) {
            d.Address = map->rowTemplate(n)->StartAddr;
            d.Words = *stored;
        }
        out.append(d);
    }

    if (left.HasReport || (!opt.LeftKeysOnly && right.HasReport)) {
        const auto ra = sameModel ? reportStoredWords(*map, left) : std::nullopt;
        const auto rb = sameModel ? reportStoredWords(*map, right) : std::nullopt;
        // Block comparison needs stored blocks on both sides that match their lines; otherwise
        // lines are compared by setting key.
        if (ra && rb) {
            // Block by block: what the module holds, not how it reads.
            QList<quint16> addrs = ra->keys();
            if (!opt.LeftKeysOnly)
                for (quint16 k : rb->keys())
                    if (!addrs.contains(k)) addrs << k;
            std::sort(addrs.begin(), addrs.end());
            for (quint16 addr : addrs) {
                const QByteArray a = ra->value(addr), b = rb->value(addr);
                if (a == b) continue;
                TConfigDifference d = difference(S::Report, QStringLiteral("registers %1").arg(addr),
                                    a.isEmpty() ? QString() : RegisterWordsText(a),
                                    b.isEmpty() ? QString() : RegisterWordsText(b));
                if (!a.isEmpty()) {
                    d.Address = addr;
                    d.Words = a;
                }
                out.append(d);
            }
        } else {
            QStringList keys;
            for (const QString& l : left.Report) keys << ReportSettingKey(l);
            if (!opt.LeftKeysOnly)
                for (const QString& l : right.Report)
                    if (!keys.contains(ReportSettingKey(l))) keys << ReportSettingKey(l);
            // When a key occurs on several lines, the last one wins.
            auto lineOf = [](const QStringList& lines, const QString& k) {
                QString v;
                for (const QString& l : lines)
                    if (ReportSettingKey(l) == k) v = l;
                return v;
            };
            for (const QString& k : keys) {
                const QString a = lineOf(left.Report, k), b = lineOf(right.Report, k);
                if (a != b) out.append(difference(S::Report, k, a, b));
            }
        }
    }

    if (left.HasLogic || (!opt.LeftKeysOnly && right.HasLogic)) {
        for (int row = 0; row < LogicRowCount; ++row) {
            const QString* a = logicLine(left, row);
            const QString* b = logicLine(right, row);
            // Rows absent on the left are skipped under LeftKeysOnly, and rows absent on both
            // sides always.
            if (!a && (opt.LeftKeysOnly || !b)) continue;
            const QString ta = a ? *a : QString(), tb = b ? *b : QString();
            const std::optional<QByteArray> wa = sameModel && a ? logicWords(left.Model, left, row) : std::nullopt;
            const std::optional<QByteArray> wb = sameModel && b ? logicWords(right.Model, right, row) : std::nullopt;
            const bool byWords =
                wa && wb && (logicStoredWords(left.Model, left, row) || logicStoredWords(right.Model, right, row));
            if (byWords ? *wa == *wb : ta == tb) continue;
            TConfigDifference d = difference(S::Logic, QString::number(row + 1), ta, tb);
            if (byWords) {
                d.Left = shown(ta, tb, wa, wb, true);
                d.Right = shown(ta, tb, wa, wb, false);
            }
            if (const auto stored = logicStoredWords(left.Model, left, row)) {
                d.Address = LogicRowAddress(row);
                d.Words = *stored;
            }
            out.append(d);
        }
        // Lines whose number is no instruction row: listed as they are.
        auto odd = [](const QStringList& lines) {
            QStringList o;
            for (const QString& l : lines) {
                const int n = logicKey(l).toInt();
                if (n < 1 || n > LogicRowCount) o << l;
            }
            return o;
        };
        for (const QString& l : odd(left.Logic)) out.append(difference(S::Logic, logicKey(l), l, QString()));
        if (!opt.LeftKeysOnly)
            for (const QString& l : odd(right.Logic)) out.append(difference(S::Logic, logicKey(l), QString(), l));
    }
    return out;
}

}  // namespace kvtio
