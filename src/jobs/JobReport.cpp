/*
 * Turns a job report into JSON or CSV and reads the JSON form back, so that a later run can pick
 * up the modules that did not end ok. One table maps outcomes to words in both directions. JSON
 * writing and parsing share the format name and version. Parsing rejects the whole report at the
 * first module with a bad target or an unknown result. TargetsToResume selects from the parsed
 * rows.
 */
#include "jobs/JobReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kvtio {

namespace {

// The writer stamps this name and version, and the parser refuses any document whose values
// differ.
const char* const kFormat = "kvtio-job-report";
constexpr int kVersion = 1;

struct OutcomeName {
    TJobOutcome Outcome;
    const char* Word;
};
// This one table serves both directions. An outcome without a row is written as an empty word, and
// a report containing it cannot be parsed.
constexpr OutcomeName kOutcomes[] = {{TJobOutcome::Ok, "ok"},
                                     {TJobOutcome::Failed, "failed"},
                                     {TJobOutcome::Unreachable, "unreachable"},
                                     {TJobOutcome::Refused, "refused"},
                                     {TJobOutcome::Skipped, "skipped"}};

// Converting to the time's own fixed offset makes the string end in its UTC offset (such as
// "+08:00"). An invalid time gives an empty string, which parses back as an invalid time.
QString isoTime(const QDateTime& t) { return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString(); }

// A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled.
// For example, a"b becomes "a""b" and plain text passes unchanged.
QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

QString JobOutcomeWord(TJobOutcome outcome) {
    for (const OutcomeName& o : kOutcomes)
        if (o.Outcome == outcome) return QString::fromLatin1(o.Word);
    return QString();
}

std::optional<TJobOutcome> JobOutcomeFromWord(const QString& word) {
    for (const OutcomeName& o : kOutcomes)
        if (word == QLatin1String(o.Word)) return o.Outcome;
    return std::nullopt;
}

// An empty report counts as all ok, since 0 equals 0.
bool TJobReport::allOk() const { return count(TJobOutcome::Ok) == Results.size(); }

int TJobReport::count(TJobOutcome outcome) const {
    int n = 0;
    for (const TJobResult& r : Results) n += r.Outcome == outcome;
    return n;
}

QByteArray JobReportJson(const TJobReport& report) {
    QJsonObject o;
    o[QStringLiteral("format")] = QLatin1String(kFormat);
    o[QStringLiteral("version")] = kVersion;
    o[QStringLiteral("operation")] = report.Operation;
    o[QStringLiteral("started")] = isoTime(report.Started);
    o[QStringLiteral("ended")] = isoTime(report.Ended);
    QJsonArray modules;
    for (const TJobResult& r : report.Results) {
        QJsonObject m;
        m[QStringLiteral("target")] = r.Target.label();
        if (r.Target.isTcp()) {
            m[QStringLiteral("host")] = r.Target.Host;
            m[QStringLiteral("port")] = r.Target.Port;
        } else {
            m[QStringLiteral("serial")] = r.Target.Line;
        }
        m[QStringLiteral("id")] = r.Target.DeviceId;
        if (r.Target.Model != 0) m[QStringLiteral("model-code")] = r.Target.Model;
        if (!r.Target.Sensors.isEmpty()) m[QStringLiteral("sensors")] = r.Target.Sensors;
        // The MAC the module reported wins; the target's MAC is the fallback.
        m[QStringLiteral("mac")] = r.Mac.isEmpty() ? r.Target.Mac : r.Mac;
        m[QStringLiteral("name")] = r.Name;
        m[QStringLiteral("model")] = r.ModelName;
        m[QStringLiteral("firmware")] = r.Firmware;
        m[QStringLiteral("hardware")] = r.Hardware;
        m[QStringLiteral("clock")] = r.Clock;
        m[QStringLiteral("operation")] = r.Operation;
        m[QStringLiteral("result")] = JobOutcomeWord(r.Outcome);
        m[QStringLiteral("reason")] = r.Reason;
        m[QStringLiteral("duration-ms")] = double(r.DurationMs);
        m[QStringLiteral("attempts")] = r.Attempts;
        m[QStringLiteral("changed")] = QJsonArray::fromStringList(r.Changed);
        m[QStringLiteral("ended")] = isoTime(r.Ended);
        modules.append(m);
    }
    o[QStringLiteral("modules")] = modules;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// error is written only on failure, and may be null.
std::optional<TJobReport> ParseJobReportJson(const QByteArray& json, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<TJobReport> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) return fail(QStringLiteral("not JSON: %1").arg(pe.errorString()));
    // A document that is not an object yields an empty object, which fails the format check.
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return fail(QStringLiteral("not a job report (\"format\" is not \"%1\")").arg(QLatin1String(kFormat)));
    // A missing version reads as 0 and is refused.
    if (o.value(QStringLiteral("version")).toInt() != kVersion)
        return fail(QStringLiteral("job report version %1 is not known").arg(o.value(QStringLiteral("version")).toInt()));
    TJobReport r;
    r.Operation = o.value(QStringLiteral("operation")).toString();
    r.Started = QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    r.Ended = QDateTime::fromString(o.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
    const QJsonArray modules = o.value(QStringLiteral("modules")).toArray();
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const QJsonObject m = modules[i].toObject();
        TJobResult x;
        x.Target.Host = m.value(QStringLiteral("host")).toString();
        x.Target.Port = quint16(m.value(QStringLiteral("port")).toInt());
        x.Target.Line = m.value(QStringLiteral("serial")).toString();
        x.Target.DeviceId = m.value(QStringLiteral("id")).toInt();
        x.Target.Model = m.value(QStringLiteral("model-code")).toInt();
        x.Target.Sensors = m.value(QStringLiteral("sensors")).toString();
        x.Target.Mac = m.value(QStringLiteral("mac")).toString();
        if (x.Target.Host.isEmpty() == x.Target.Line.isEmpty() || x.Target.DeviceId < 1 || x.Target.DeviceId > 253 ||
            (x.Target.isTcp() && x.Target.Port == 0))
            return fail(QStringLiteral("module %1: needs a host and port or a serial line, and an id from 1 to 253").arg(i + 1));
        const std::optional<TJobOutcome> outcome = JobOutcomeFromWord(m.value(QStringLiteral("result")).toString());
        if (!outcome) return fail(QStringLiteral("module %1: unknown result \"%2\"").arg(i + 1).arg(m.value(QStringLiteral("result")).toString()));
        x.Outcome = *outcome;
        x.Operation = m.value(QStringLiteral("operation")).toString();
        x.Reason = m.value(QStringLiteral("reason")).toString();
        x.Name = m.value(QStringLiteral("name")).toString();
        x.ModelName = m.value(QStringLiteral("model")).toString();
        x.Firmware = m.value(QStringLiteral("firmware")).toString();
        x.Hardware = m.value(QStringLiteral("hardware")).toString();
        x.Clock = m.value(QStringLiteral("clock")).toString();
        x.DurationMs = qint64(m.value(QStringLiteral("duration-ms")).toDouble());
        x.Attempts = m.value(QStringLiteral("attempts")).toInt();
        // Entries of "changed" that are not strings become empty strings.
        for (const QJsonValue& c : m.value(QStringLiteral("changed")).toArray()) x.Changed << c.toString();
        x.Ended = QDateTime::fromString(m.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
        r.Results.append(x);
    }
    return r;
}

// The header is fixed and lines end in CRLF. The target is given only as its label, and changed
// ids are joined with spaces. The result is encoded as UTF-8.
QByteArray JobReportCsv(const TJobReport& report) {
    QString out = QStringLiteral("target,mac,name,model,firmware,hardware,clock,operation,result,reason,duration-ms,attempts,changed,ended\r\n");
    for (const TJobResult& r : report.Results) {
        const QStringList fields = {r.Target.label(),
                                    r.Mac.isEmpty() ? r.Target.Mac : r.Mac,
                                    r.Name,
                                    r.ModelName,
                                    r.Firmware,
                                    r.Hardware,
                                    r.Clock,
                                    r.Operation,
                                    JobOutcomeWord(r.Outcome),
                                    r.Reason,
                                    QString::number(r.DurationMs),
                                    QString::number(r.Attempts),
                                    r.Changed.join(QLatin1Char(' ')),
                                    isoTime(r.Ended)};
        QStringList quoted;
        for (const QString& f : fields) quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// Every outcome but Ok is resumed, including refused and skipped modules.
QList<TJobTarget> TargetsToResume(const TJobReport& report) {
    QList<TJobTarget> out;
    for (const TJobResult& r : report.Results)
        if (r.Outcome != TJobOutcome::Ok) out.append(r.Target);
    return out;
}

}  // namespace kvtio
