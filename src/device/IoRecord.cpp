/*
 * Builds the IO record of a model and writes it as CSV. IoColumns fixes the column order (DI, DO,
 * then the sorted analog readings). IoValues must be given those same columns so that each value
 * lines up under its id, and IoCsvRow prints them between the time and the status.
 * TRecordFile::write asks needsNewPart on each line and opens a new part through open() when
 * needed. The current QFile and partStart_ decide when the next part begins.
 */
#include "device/IoRecord.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "device/Decode.h"
#include "device/ModelProfile.h"
#include "device/SessionState.h"

namespace kvtio {

namespace {

QString analogId(const TIoKey& key) {
    switch (key.Kind) {
        case TIoKind::Voltage: return QStringLiteral("voltage%1").arg(key.Channel);
        case TIoKind::Current: return QStringLiteral("current%1").arg(key.Channel);
        case TIoKind::Temperature: return QStringLiteral("temperature%1").arg(key.Channel);
        default: return QString();
    }
}

// Sort key kind*16+channel: voltage 1 gives 1, current 2 gives 18, temperature 1 gives 33. The
// kinds stay apart as long as channels are below 16.
int analogOrder(const TIoKey& key) {
    const int kind = key.Kind == TIoKind::Voltage ? 0 : key.Kind == TIoKind::Current ? 1 : 2;
    return kind * 16 + key.Channel;
}

QString csvField(const QString& s) {
    // A quote inside the field is doubled and the field is wrapped in quotes, so a"b becomes
    // "a""b".
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))) return s;
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

}  // namespace

QList<TIoColumn> IoColumns(const TRegisterMap& map, const TIoLayout& layout) {
    QList<TIoColumn> cols;
    const int n = layout.Channels;
    // At most eight DI lamps, even when Channels is larger. DO switches run up to Channels.
    if (map.hasKind(TDtaType::TPanelDI))
        for (int k = 1; k <= std::min(n, 8); ++k)
            if (!layout.disabled(TIoKey::lamp(k))) cols.append({QStringLiteral("DI-%1").arg(k), QString(), TIoKey::lamp(k)});
    if (map.hasKind(TDtaType::TPanelDO))
        for (int k = 1; k <= n; ++k)
            if (!layout.disabled(TIoKey::output(k)))
                cols.append({QStringLiteral("DO-%1").arg(k), QString(), TIoKey::output(k)});
    // The analog blocks say which readings they carry.
    QList<TIoKey> analog;
    if (map.Profile)
        for (const auto& [addr, tpl] : map.FDataDictionary) {
            if (tpl->DataType != TDtaType::TPanelAI) continue;
            // Only the keys matter here. The profile is asked to decode a zero-filled buffer the
            // size of the block, two bytes per register, and the readings it returns are
            // discarded. Without a profile there are no analog columns.
            for (const auto& [key, raw] : map.Profile->analogReadings(tpl->StartAddr, QByteArray(2 * tpl->Len, '\0')))
                if (!analog.contains(key) && !layout.disabled(key)) analog << key;
        }
    std::sort(analog.begin(), analog.end(), [](const TIoKey& a, const TIoKey& b) { return analogOrder(a) < analogOrder(b); });
    for (const TIoKey& key : analog) cols.append({analogId(key), AnalogUnit(key), key});
    return cols;
}

QStringList IoValues(const TSessionState& state, const QList<TIoColumn>& columns) {
    QStringList values;
    for (const TIoColumn& c : columns) {
        switch (c.Key.Kind) {
            case TIoKind::Lamp:
                // An unknown lamp gives an empty field rather than 0.
                values << (state.lampKnown(c.Key.Channel) ? QString::number(state.lamp(c.Key.Channel) ? 1 : 0) : QString());
                break;
            case TIoKind::Switch:
                values << (state.switchKnown(c.Key.Channel) ? QString::number(state.switchOn(c.Key.Channel) ? 1 : 0)
                                                              : QString());
                break;
            // Voltage, current and temperature columns all take the meter's text.
            default: values << (state.hasMeter(c.Key) ? state.meter(c.Key).Text : QString()); break;
        }
    }
    return values;
}

QString IsoTimeWithOffset(const QDateTime& t) {
    const int offset = t.offsetFromUtc();
    // The sign is taken apart from the absolute value so that half-hour offsets print correctly.
    // For example, -12600 s gives 210 minutes, printed as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString IoCsvHeader(const QList<TIoColumn>& columns) {
    QStringList f{QStringLiteral("time")};
    for (const TIoColumn& c : columns) f << c.Id;
    f << QStringLiteral("status");
    return f.join(QLatin1Char(','));
}

QString IoCsvRow(const QDateTime& t, const QStringList& values, const QString& status) {
    QStringList f{IsoTimeWithOffset(t)};
    for (const QString& v : values) f << csvField(v);
    // The time and the status are not quoted; only the values go through csvField.
    f << status;
    return f.join(QLatin1Char(','));
}

std::optional<TRecordSplit> TRecordSplit::parse(const QString& text) {
    TRecordSplit s;
    // Trimmed and lowercased, so "10M" and " 10m" are the same. A k, m or g suffix multiplies by
    // 1024, 1024² or 1024³, so "10M" gives 10485760 bytes. "0", "-5", "1.5m" and "abc" return
    // nullopt.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("hourly")) s.What = Hourly;
    else if (t == QLatin1String("daily")) s.What = Daily;
    else {
        qint64 factor = 1;
        QString digits = t;
        if (t.endsWith(QLatin1Char('k'))) factor = 1024, digits.chop(1);
        else if (t.endsWith(QLatin1Char('m'))) factor = 1024 * 1024, digits.chop(1);
        else if (t.endsWith(QLatin1Char('g'))) factor = 1024LL * 1024 * 1024, digits.chop(1);
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        if (!ok || n <= 0) return std::nullopt;
        s.What = Size;
        s.Bytes = n * factor;
    }
    return s;
}

// No file is opened until begin() or the first write().
TRecordFile::TRecordFile(QString path, TRecordSplit split) : path_(std::move(path)), split_(split) {}

QString TRecordFile::partName(const QDateTime& t) const {
    if (split_.What == TRecordSplit::None) return path_;
    const QFileInfo fi(path_);
    const QString stamp = t.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = fi.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + fi.completeSuffix();
    // baseName stops at the first dot, so "log.csv" becomes "log-<yyyyMMdd-HHmmss>.csv" and
    // "a.tar.gz" keeps ".tar.gz" after the stamp.
    return fi.dir().filePath(fi.baseName() + QLatin1Char('-') + stamp + suffix);
}

bool TRecordFile::needsNewPart(const QDateTime& t) const {
    // A closed file always needs a part, so write() works even without begin().
    if (!file_.isOpen()) return true;
    switch (split_.What) {
        case TRecordSplit::None: return false;
        case TRecordSplit::Hourly:
            // Both the date and the hour are compared, so the same hour on a later day still
            // starts a new part.
            return t.date() != partStart_.date() || t.time().hour() != partStart_.time().hour();
        case TRecordSplit::Daily: return t.date() != partStart_.date();
        // The size is checked before writing, so a part can exceed Bytes by one line.
        case TRecordSplit::Size: return file_.size() >= split_.Bytes;
    }
    return false;
}

bool TRecordFile::open(const QDateTime& t, const QString& header) {
    if (file_.isOpen()) file_.close();
    // Parts that begin within one second get a number after the time.
    QString name = partName(t);
    if (split_.What != TRecordSplit::None) {
        const QFileInfo fi(name);
        // fi stays on the first candidate, so the numbers do not pile up: "log-<stamp>.csv", then
        // "log-<stamp>-2.csv", then "-3". Without a split, the one path is reopened and appended
        // to.
        for (int k = 2; QFileInfo::exists(name); ++k)
            name = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("-%1").arg(k) +
                                     (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix()));
    }
    file_.setFileName(name);
    // Append keeps what an existing file already holds.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error_ = QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    // The part's first row time is what the hourly and daily checks compare against.
    partStart_ = t;
    // A file that already holds rows goes on under its header.
    if (file_.size() == 0 && (file_.write((header + QLatin1Char('\n')).toUtf8()) < 0 || !file_.flush())) {
        error_ = QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    return true;
}

bool TRecordFile::write(const QDateTime& t, const QString& line, const QString& header) {
    // If opening fails, the line is not written. The file stays closed, so the next write tries to
    // open it again.
    if (needsNewPart(t) && !open(t, header)) return false;
    if (file_.write((line + QLatin1Char('\n')).toUtf8()) < 0 || !file_.flush()) {
        error_ = QStringLiteral("%1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    return true;
}

}  // namespace kvtio
