#pragma once
// The record of a job: one row per module with what was done and how it
// ended, written as JSON (which a later run reads back to resume) and as CSV.
//
//   {"format": "kvtio-job-report", "version": 1, "operation": "restore",
//    "started": "...", "ended": "...",
//    "modules": [{"target": "10.0.0.5:28899", "host": "10.0.0.5", "port": 28899,
//                 "id": 1, "mac": "...", "name": "...", "model": "BETAT-NET",
//                 "firmware": "...", "hardware": "...", "clock": "...",
//                 "operation": "restore", "result": "ok",
//                 "reason": "", "duration-ms": 812, "attempts": 1,
//                 "changed": ["wan-ip"]}, ...]}

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "jobs/JobTargets.h"

namespace kvtio {

enum class TJobOutcome { Ok, Failed, Unreachable, Refused, Skipped };
// "ok", "failed", "unreachable", "refused", "skipped".
QString JobOutcomeWord(TJobOutcome outcome);
std::optional<TJobOutcome> JobOutcomeFromWord(const QString& word);

struct TJobResult {
    TJobTarget Target;
    QString Operation;
    TJobOutcome Outcome = TJobOutcome::Skipped;
    QString Reason;       // why it did not end ok, or a note
    QString Name;         // what the module told of itself, where it was read
    QString ModelName;
    QString Firmware;     // software version
    QString Hardware;     // hardware version
    QString Clock;        // the module's clock as read ("2019-12-04 09:56:45 3")
    QString Mac;          // the MAC the module told (the target's when it told none)
    qint64 DurationMs = 0;
    int Attempts = 0;
    QStringList Changed;  // the rows or blocks written, by id
    QDateTime Ended;
};

struct TJobReport {
    QString Operation;
    QDateTime Started;
    QDateTime Ended;
    QList<TJobResult> Results;

    bool allOk() const;
    int count(TJobOutcome outcome) const;
};

QByteArray JobReportJson(const TJobReport& report);
// A report as JobReportJson writes it; error says what is wrong otherwise.
std::optional<TJobReport> ParseJobReportJson(const QByteArray& json, QString* error);
// One header line, then one line per module (RFC 4180 quoting).
QByteArray JobReportCsv(const TJobReport& report);

// The modules of a report that did not end ok, in the report's order.
QList<TJobTarget> TargetsToResume(const TJobReport& report);

}  // namespace kvtio
