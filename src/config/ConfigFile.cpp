#include "config/ConfigFile.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include "config/Logic.h"
#include "config/ParamWrite.h"
#include "config/Report.h"

namespace kvtio {

namespace {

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

// The values without trailing empty editors, so that a row saved with fewer
// editor values than the grid has compares equal.
QStringList trimmed(QStringList v) {
    while (!v.isEmpty() && v.last().isEmpty()) v.removeLast();
    return v;
}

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

const QStringList* TConfigFile::row(const QString& name) const {
    for (const auto& [n, v] : Rows)
        if (n == name) return &v;
    return nullptr;
}

QString SensorLetters(const TSensorFlags& s) {
    QStringList out;
    for (int k = 0; k < 4; ++k)
        out << (s.Eletric[size_t(k)] ? QStringLiteral("A") : s.Voltage[size_t(k)] ? QStringLiteral("V") : QStringLiteral("-"));
    return out.join(QLatin1Char(','));
}

bool IsIdentityRow(const QString& rowName) {
    static const QSet<QString> rows = {
        QStringLiteral("cxMultiEditorRowmodbusaddr"),      // module address on the line
        QStringLiteral("cxMultiEditorRowWanIP"),           // IP addresses
        QStringLiteral("cxMultiEditorRowLanIP"),
        QStringLiteral("cxMultiEditorRowDevname"),         // names made from the MAC
        QStringLiteral("cxMultiEditorRowwifissid"),
        QStringLiteral("cxMultiEditorRowtcpMonitor"),      // the TCP port
        QStringLiteral("cxMultiEditorRowSocketALocalport"),
    };
    return rows.contains(rowName);
}

bool IsConfigRow(const TRegisterMap& map, const QString& rowName) {
    const TDataBind* tpl = map.rowTemplate(rowName);
    return tpl && tpl->Row && !GridWriteHint(tpl->DataType, tpl->Len).isEmpty();
}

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
    for (const auto& [name, values] : f.Rows) rows[name] = QJsonArray::fromStringList(values);
    o[kRows] = rows;
    if (f.HasReport) o[kReport] = QJsonArray::fromStringList(f.Report);
    if (f.HasLogic) o[kLogic] = QJsonArray::fromStringList(f.Logic);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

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
    // The grid's order first, then names the grid does not know (validation
    // reports them).
    const QJsonObject rows = o.value(kRows).toObject();
    QSet<QString> taken;
    auto take = [&](const QString& name) -> bool {
        const std::optional<QStringList> v = stringList(rows.value(name));
        if (!v) {
            r.Error = QStringLiteral("row %1: the values must be a list of texts").arg(name);
            return false;
        }
        f.Rows.append({name, *v});
        taken.insert(name);
        return true;
    };
    for (const TGridRowDef& def : GridRowDefs())
        if (rows.contains(def.name()) && !taken.contains(def.name()) && !take(def.name())) return r;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (!taken.contains(it.key()) && !take(it.key())) return r;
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
    r.File = f;
    return r;
}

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

QStringList ValidateConfig(const TConfigFile& f, int model, const TSensorFlags& sensors) {
    QStringList why;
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
            why << QStringLiteral("%1: %2 has no such row").arg(name, ProductName(model));
            continue;
        }
        if (!IsConfigRow(*map, name)) {
            why << QStringLiteral("%1: the row is not written from the grid").arg(name);
            continue;
        }
        if (values.size() > tpl->Row->EditorCount) {
            why << QStringLiteral("%1: %2 value(s) for %3 editor(s)").arg(name).arg(values.size()).arg(tpl->Row->EditorCount);
            continue;
        }
        if (IsPasswordRow(name) && values.contains(QStringLiteral("********"))) {
            why << QStringLiteral("%1: the password was saved masked").arg(name);
            continue;
        }
        const TEncoded e = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(values), 0);
        if (e.Status == TEncodeStatus::Refused)
            why << QStringLiteral("%1=%2: %3").arg(name, joinValues(values),
                                                   e.Warning.isEmpty() ? QStringLiteral("value refused") : e.Warning);
        else if (e.Status != TEncodeStatus::Ready)
            why << QStringLiteral("%1: needs a value for each of its %2 editor(s)").arg(name).arg(tpl->Row->EditorCount);
    }
    if (f.HasReport && !f.Report.isEmpty()) {
        if (!HasReport(model)) {
            why << QStringLiteral("report: %1 has no report settings").arg(ProductName(model));
        } else {
            for (const QString& line : f.Report) {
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
                const TLogicCommand c = encodeLogicCommand(model, 1, args);
                if (!c.Error.isEmpty())
                    why << QStringLiteral("logic %1: %2").arg(line, c.Error);
                else if (seen.contains(args.value(0)))
                    why << QStringLiteral("logic %1: instruction %2 is given twice").arg(line, args.value(0));
                seen.insert(args.value(0));
            }
        }
    }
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

bool SameRowValues(const TRegisterMap& map, const QString& rowName, const QStringList& a, const QStringList& b) {
    if (trimmed(a) == trimmed(b)) return true;
    const TDataBind* tpl = map.rowTemplate(rowName);
    if (!tpl) return false;
    const TEncoded ea = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(a), 0);
    const TEncoded eb = encodeGridData(tpl->DataType, tpl->Len, EditorValuesOf(b), 0);
    return ea.ok() && eb.ok() && ea.Frame == eb.Frame;
}

bool ReportLineSettable(const QString& line) {
    const QString first = line.section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0).trimmed();
    return first != QLatin1String("none") && first != QLatin1String("timed");
}

QString ReportSettingKey(const QString& line) { return line.section(QLatin1Char('='), 0, 0).trimmed(); }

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
    const bool sameModel = left.Model == right.Model && left.Sensors == right.Sensors;

    // Rows in the grid's order.
    QStringList names;
    for (const auto& [n, v] : left.Rows) names << n;
    if (!opt.LeftKeysOnly)
        for (const auto& [n, v] : right.Rows)
            if (!names.contains(n)) names << n;
    for (const QString& n : names) {
        if (opt.SkipIdentity && IsIdentityRow(n)) continue;
        if (opt.SkipSecrets && IsPasswordRow(n)) continue;
        const QStringList* a = left.row(n);
        const QStringList* b = right.row(n);
        if (a && b && (sameModel ? SameRowValues(*map, n, *a, *b) : trimmed(*a) == trimmed(*b))) continue;
        out.append({S::Row, n, a ? joinValues(*a) : QString(), b ? joinValues(*b) : QString()});
    }

    auto keyed = [](const QStringList& lines, auto key) {
        QList<QPair<QString, QString>> m;
        for (const QString& l : lines) m.append({key(l), l});
        return m;
    };
    auto compareLines = [&](S part, const QStringList& l, const QStringList& r, auto key) {
        const auto lm = keyed(l, key);
        const auto rm = keyed(r, key);
        QStringList keys;
        for (const auto& [k, v] : lm) keys << k;
        if (!opt.LeftKeysOnly)
            for (const auto& [k, v] : rm)
                if (!keys.contains(k)) keys << k;
        for (const QString& k : keys) {
            QString a, b;
            for (const auto& [kk, v] : lm)
                if (kk == k) a = v;
            for (const auto& [kk, v] : rm)
                if (kk == k) b = v;
            if (a != b) out.append({part, k, a, b});
        }
    };
    if (left.HasReport || (!opt.LeftKeysOnly && right.HasReport))
        compareLines(S::Report, left.Report, right.Report, [](const QString& l) { return ReportSettingKey(l); });
    if (left.HasLogic || (!opt.LeftKeysOnly && right.HasLogic))
        compareLines(S::Logic, left.Logic, right.Logic,
                     [](const QString& l) { return l.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty); });
    return out;
}

}  // namespace kvtio
