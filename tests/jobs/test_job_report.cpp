// The job report: JSON that a later run resumes from, and CSV.

#include <gtest/gtest.h>

#include "jobs/JobReport.h"

using namespace kvtio;

namespace {

// The three results cover what the tests need: a TCP module that ended ok, with a name holding
// quotes and a comma; a serial module that was unreachable; and a copy of the first with another
// id that was refused.
TJobReport sample() {
    TJobReport r;
    r.Operation = QStringLiteral("restore");
    // The start time has milliseconds and an offset, so the round trip and the CSV's ended column
    // must both keep them.
    r.Started = QDateTime::fromString(QStringLiteral("2026-12-17T08:00:00.125+08:00"), Qt::ISODateWithMs);
    r.Ended = r.Started.addSecs(12);
    TJobResult a;
    a.Target = TJobTarget::tcp(QStringLiteral("10.0.0.5"), 502, 3);
    a.Target.Model = 13;
    a.Target.Sensors = QStringLiteral("V,V,-,-");
    a.Target.Mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    a.Operation = r.Operation;
    a.Outcome = TJobOutcome::Ok;
    a.Name = QStringLiteral("Hall \"3\", east");
    a.ModelName = QStringLiteral("BETAT-NET");
    a.Firmware = QStringLiteral("V2.1");
    a.DurationMs = 812;
    a.Attempts = 1;
    a.Changed = {QStringLiteral("wan-ip"), QStringLiteral("logic 8")};
    a.Ended = r.Ended;
    TJobResult b;
    b.Target = TJobTarget::serial(QStringLiteral("/dev/ttyUSB0"), 7);
    b.Operation = r.Operation;
    b.Outcome = TJobOutcome::Unreachable;
    b.Reason = QStringLiteral("no reply");
    b.Attempts = 3;
    // c copies a, so it shares host, port, model and name; only its device id and outcome differ,
    // which makes it a separate module.
    TJobResult c = a;
    c.Target.DeviceId = 4;
    c.Outcome = TJobOutcome::Refused;
    c.Reason = QStringLiteral("registers 4000: no such block");
    r.Results = {a, b, c};
    return r;
}

}  // namespace

TEST(JobReport, TheJsonReadsBackAsWrittenAndResumesWhatDidNotEndOk) {
    const TJobReport r = sample();
    QString why;
    const std::optional<TJobReport> back = ParseJobReportJson(JobReportJson(r), &why);
    ASSERT_TRUE(back) << why.toStdString();
    // Writing the parsed report again must give the same JSON, which checks that every field
    // survives without listing the fields.
    EXPECT_EQ(JobReportJson(*back), JobReportJson(r));
    EXPECT_EQ(back->Results[0].Target.Model, 13);
    EXPECT_EQ(back->Results[1].Target.Line, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(back->Started, r.Started);
    EXPECT_FALSE(back->allOk());
    EXPECT_EQ(back->count(TJobOutcome::Refused), 1);
    // Only b and c did not end ok, so two targets come back, in report order.
    const QList<TJobTarget> again = TargetsToResume(*back);
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].sameModule(r.Results[1].Target));
    EXPECT_TRUE(again[1].sameModule(r.Results[2].Target));
}

TEST(JobReport, WhatIsNoReportIsRefusedWithItsReason) {
    const struct {
        const char* json;
        const char* why;
    } cases[] = {
        {"{", "not JSON"},
        {R"({"format":"kvtio-config","version":1})", "not a job report"},
        {R"({"format":"kvtio-job-report","version":2})", "job report version 2 is not known"},
        {R"({"format":"kvtio-job-report","version":1,"modules":[{"host":"h","port":1,"id":1,"result":"fine"}]})",
         "module 1: unknown result \"fine\""},
        {R"({"format":"kvtio-job-report","version":1,"modules":[{"host":"h","id":1,"result":"ok"}]})",
         "module 1: needs a host and port"},
        {R"({"format":"kvtio-job-report","version":1,"modules":[{"host":"h","serial":"/dev/x","port":1,"id":1,"result":"ok"}]})",
         "module 1: needs a host and port"},
    };
    for (const auto& c : cases) {
        QString why;
        // Each bad input must be refused, and the reason must start with the expected text;
        // startsWith leaves room for any detail the parser adds after it.
        EXPECT_FALSE(ParseJobReportJson(QByteArray(c.json), &why)) << c.json;
        EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.why))) << why.toStdString();
    }
}

TEST(JobReport, TheCsvQuotesWhatNeedsIt) {
    const QList<QByteArray> lines = JobReportCsv(sample()).split('\n');
    // Lines end in \r\n, so after the split on \n each line keeps its \r.
    ASSERT_EQ(lines.size(), 5);  // header, three modules, nothing after the last line end
    EXPECT_EQ(lines[0], "target,mac,name,model,firmware,hardware,clock,operation,result,reason,duration-ms,attempts,changed,ended\r");
    EXPECT_EQ(lines[1],
              "10.0.0.5:502 id 3,AA:BB:CC:DD:EE:01,\"Hall \"\"3\"\", east\",BETAT-NET,V2.1,,,restore,ok,,812,1,wan-ip logic 8,"
              "2026-12-17T08:00:12.125+08:00\r");
    // An unset duration is written as 0, and the empty fields stay as bare commas.
    EXPECT_EQ(lines[2], "/dev/ttyUSB0 id 7,,,,,,,restore,unreachable,no reply,0,3,,\r");
    EXPECT_TRUE(lines[4].isEmpty());
}
