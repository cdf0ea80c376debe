// The configuration file on its own: the JSON form and its checks, validation
// against a model, comparison, and the command-line words that address many
// modules.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli/CliOptions.h"
#include "config/ConfigFile.h"
#include "config/Logic.h"
#include "config/Report.h"
#include "device/RowIds.h"
#include <QRegularExpression>

using namespace kvtio;

namespace {

// A small, valid file for BETAT-NET (13) with voltage sensors.
TConfigFile betaFile() {
    TConfigFile f;
    f.Model = ptBetaNet;
    f.Sensors = TSensorFlags::FromLetters(QStringLiteral("V,V,V,V"));
    // Five rows, given in the grid's order; voltage1-calibration is one of the identity rows that
    // comparisons can skip, and index 3 (wan-gateway) and index 4 (voltage1-calibration) are
    // edited by position in the tests below.
    f.Rows = {{QStringLiteral("device-name"), {QStringLiteral("LINE-A")}},
              {QStringLiteral("rs485"), {"9600", "NONE", "8", "1"}},
              {QStringLiteral("modbus-address"), {QStringLiteral("1")}},
              {QStringLiteral("wan-gateway"), {QStringLiteral("192.168.1.1")}},
              {QStringLiteral("voltage1-calibration"), {QStringLiteral("1000"), QStringLiteral("0")}}};
    // HasReport and HasLogic are set next to the lists, so the file carries a report section and a
    // logic section.
    f.HasReport = true;
    // temp-range=in,-20.5,80 is the entry that later tests replace by index 2.
    f.Report = {"do=on", "di=off", "temp-range=in,-20.5,80", "ch1-range=none,0,0"};
    f.HasLogic = true;
    // Instruction 1 is set and instruction 2 is cleared; the validation test adds a second "1 off"
    // to trigger the duplicate-instruction reason.
    f.Logic = {"1 on above voltage2 DO-2 close 5.5 0", "2 off"};
    f.Identity = QJsonObject{{"deviceId", 1}};
    return f;
}

// Serialises a valid file, lets the caller edit the JSON object, and serialises it again, so each
// malformed case differs from a good file in only one place.
QByteArray withChange(const TConfigFile& f, const std::function<void(QJsonObject&)>& change) {
    QJsonObject o = QJsonDocument::fromJson(ConfigFileJson(f)).object();
    change(o);
    return QJsonDocument(o).toJson();
}

}  // namespace

TEST(ConfigFile, JsonRoundTripKeepsEverythingAndTheGridOrder) {
    TConfigFile f = betaFile();
    // Secrets is set so the round trip can show that the flag itself survives.
    f.Secrets = true;
    const QByteArray json = ConfigFileJson(f);
    // Readable and diff-friendly: indented, one row a key.
    EXPECT_TRUE(json.contains("\"wan-gateway\": [\n")) << json.constData();
    EXPECT_TRUE(json.contains("\"version\": 2")) << json.constData();
    EXPECT_TRUE(json.contains("\"modelName\": \"BETAT-NET\""));
    const TConfigLoad back = ParseConfigFile(json);
    ASSERT_TRUE(back.File) << back.Error.toStdString();
    EXPECT_EQ(back.File->Model, f.Model);
    EXPECT_EQ(back.File->Sensors, f.Sensors);
    EXPECT_EQ(back.File->Report, f.Report);
    EXPECT_EQ(back.File->Logic, f.Logic);
    EXPECT_TRUE(back.File->Secrets);
    // Rows come back in the grid's order whatever order JSON keeps keys in.
    QStringList names;
    // The saved JSON may list the keys in any order, but parsing returns the rows in the grid's
    // order, which is why this list matches betaFile's.
    for (const auto& [n, v] : back.File->Rows) names << n;
    EXPECT_EQ(names, (QStringList{"device-name", "rs485", "modbus-address",
                                  "wan-gateway", "voltage1-calibration"}));
    EXPECT_EQ(*back.File->row("rs485"), (QStringList{"9600", "NONE", "8", "1"}));

    QTemporaryDir dir;
    const QString path = dir.filePath("a.json");
    QString why;
    ASSERT_TRUE(SaveConfigFile(path, f, &why)) << why.toStdString();
    const TConfigLoad loaded = LoadConfigFile(path);
    ASSERT_TRUE(loaded.File) << loaded.Error.toStdString();
    // An empty difference list after a save and load, with default options, means identity rows
    // and secrets made it through the file as well.
    EXPECT_TRUE(CompareConfigs(f, *loaded.File, {}).isEmpty());
}

TEST(ConfigFile, MalformedFilesAreRefusedWithAReason) {
    const TConfigFile f = betaFile();
    struct Case {
        const char* what;
        QByteArray json;
        const char* reason;
    };
    const QList<Case> cases = {
        {"not JSON", "{\"format\": ", "not a JSON object"},
        {"another format", withChange(f, [](QJsonObject& o) { o["format"] = "other"; }), "not a kvtio configuration"},
        {"newer version", withChange(f, [](QJsonObject& o) { o["version"] = 3; }), "version 3 is not supported"},
        {"unknown model", withChange(f, [](QJsonObject& o) { o["model"] = 42; }), "product type"},
        {"bad sensors", withChange(f, [](QJsonObject& o) { o["sensors"] = "V,X"; }), "\"sensors\""},
        {"row not a list", withChange(f, [](QJsonObject& o) {
             QJsonObject rows = o["rows"].toObject();
             rows["wan-gateway"] = "192.168.1.1";
             o["rows"] = rows;
         }), "row wan-gateway"},
        {"logic not texts", withChange(f, [](QJsonObject& o) { o["logic"] = QJsonArray({1, 2}); }), "\"logic\""},
    };
    for (const Case& c : cases) {
        const TConfigLoad r = ParseConfigFile(c.json);
        EXPECT_FALSE(r.File) << c.what;
        EXPECT_TRUE(r.Error.contains(QLatin1String(c.reason))) << c.what << ": " << r.Error.toStdString();
    }
    // A path that cannot be opened yields no file rather than an empty one.
    EXPECT_FALSE(LoadConfigFile(QStringLiteral("/nonexistent/kvtio.json")).File);
}

TEST(ConfigFile, ValidationListsEveryReasonAgainstTheModel) {
    // The same model and sensors as the file give no reasons at all.
    EXPECT_TRUE(ValidateConfig(betaFile(), ptBetaNet, TSensorFlags::FromLetters("V,V,V,V")).isEmpty());

    // Another model or other sensors: refused as a whole.
    QStringList why = ValidateConfig(betaFile(), ptAlphaNet, TSensorFlags::FromLetters("V,V,V,V"));
    // A model mismatch gives a single reason naming both models; the rows are not checked one by
    // one.
    ASSERT_EQ(why.size(), 1);
    EXPECT_TRUE(why[0].contains("BETAT-NET") && why[0].contains("ALPHA-NET")) << why[0].toStdString();
    why = ValidateConfig(betaFile(), ptBetaNet, TSensorFlags::FromLetters("A,V,V,V"));
    ASSERT_EQ(why.size(), 1);
    EXPECT_TRUE(why[0].contains("A,V,V,V")) << why[0].toStdString();

    // Each bad entry gives its own line.
    TConfigFile f = betaFile();
    f.Rows.append({QStringLiteral("cxMultiEditorRowNoSuchRow"), {QStringLiteral("1")}});
    f.Rows.append({QStringLiteral("lora-speed"), {QStringLiteral("3")}});        // not on 13
    // Index 3 is wan-gateway, and its last octet is out of range.
    f.Rows[3].second = {QStringLiteral("192.168.1.300")};                                      // WanG
    f.Rows.append({QStringLiteral("password"), {QStringLiteral("********")}});  // masked
    f.Rows.append({QStringLiteral("tcp-client-port"), {"1", "2"}});                   // two values for one editor
    f.Report << QStringLiteral("temp-range=in,-150,80");
    // The second line repeats instruction 1, which betaFile already sets.
    f.Logic << QStringLiteral("3 on above voltage1 DO-1 close 10.5 0") << QStringLiteral("1 off");
    why = ValidateConfig(f, ptBetaNet, TSensorFlags::FromLetters("V,V,V,V"));
    const QString all = why.join('\n');
    EXPECT_EQ(why.size(), 8) << all.toStdString();
    for (const char* part : {"cxMultiEditorRowNoSuchRow", "lora-speed", "wan-gateway=192.168.1.300",
                             "password was saved masked", "tcp-client-port: 2 value(s)", "temp-range",
                             "logic 3 on above", "instruction 1 is given twice"})
        EXPECT_TRUE(all.contains(QLatin1String(part))) << part << "\n" << all.toStdString();
}

TEST(ConfigFile, CompareByRegisterContentsAndSkipsWhatItIsToldTo) {
    const TConfigFile a = betaFile();
    TConfigFile b = betaFile();
    // Same registers, other texts: "01000" and "1000".
    b.Rows[4].second = {QStringLiteral("01000"), QStringLiteral("000")};
    EXPECT_TRUE(CompareConfigs(a, b, {}).isEmpty());

    // Index 0 is device-name, an identity row, so it drops out when SkipIdentity is set.
    b.Rows[0].second = {QStringLiteral("LINE-B")};           // identity (device name)
    b.Rows[3].second = {QStringLiteral("10.0.0.1")};         // WanG
    b.Report[2] = QStringLiteral("temp-range=out,0,50");
    b.Logic[1] = QStringLiteral("2 on follow DI-1 DO-1 - - 0");
    // The password row exists only on the right; it is compared only when secrets are included.
    b.Rows.append({QStringLiteral("password"), {QStringLiteral("secret")}});
    using S = TConfigDifference::Section;
    TCompareOptions skip;
    skip.SkipIdentity = true;
    const QList<TConfigDifference> d = CompareConfigs(a, b, skip);
    // Three differences remain: wan-gateway, the report entry and instruction 2, returned in the
    // order rows, report, logic.
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0], (TConfigDifference{S::Row, "wan-gateway", "192.168.1.1", "10.0.0.1"}));
    EXPECT_EQ(d[1], (TConfigDifference{S::Report, "temp-range", "temp-range=in,-20.5,80", "temp-range=out,0,50"}));
    EXPECT_EQ(d[2], (TConfigDifference{S::Logic, "2", "2 off", "2 on follow DI-1 DO-1 - - 0"}));

    // Identity rows count unless skipped; a row only on one side counts unless
    // only the left side's keys are compared; secrets only when asked.
    EXPECT_EQ(CompareConfigs(a, b, {}).size(), 4);
    TCompareOptions secrets;
    secrets.SkipSecrets = false;
    const QList<TConfigDifference> withSecret = CompareConfigs(a, b, secrets);
    ASSERT_EQ(withSecret.size(), 5);
    // A row missing on one side is shown with an empty text on that side; rows keep their order,
    // so the password falls between wan-gateway and the report entry.
    EXPECT_EQ(withSecret[2], (TConfigDifference{S::Row, "password", "", "secret"}));
    secrets.LeftKeysOnly = true;
    // With LeftKeysOnly, rows that a lacks (here the password) are ignored, so the count drops
    // back to four.
    EXPECT_EQ(CompareConfigs(a, b, secrets).size(), 4);
}

TEST(ConfigFile, LogicLinesBecomeTheLogicCommandsWords) {
    // "on" becomes "set", and the trailing number becomes the --reserved option.
    EXPECT_EQ(LogicLineCommand("1 on above voltage2 DO-2 close 5.5 0"),
              (QStringList{"1", "set", "above", "voltage2", "DO-2", "close", "5.5", "--reserved", "0"}));
    // The "-" placeholders of a follow rule are dropped, not passed on as words.
    EXPECT_EQ(LogicLineCommand("8 on follow DI-2 DO-4 - - 7"),
              (QStringList{"8", "set", "follow", "DI-2", "DO-4", "--reserved", "7"}));
    // An "off" line turns into the clear command with no further words.
    EXPECT_EQ(LogicLineCommand("2 off"), (QStringList{"2", "clear"}));
    // A range in mode none, or a channel type line, is not something the report command can set.
    EXPECT_FALSE(ReportLineSettable("temp-range=none,-100,-100"));
    EXPECT_FALSE(ReportLineSettable("ch1-type=timed"));
    EXPECT_TRUE(ReportLineSettable("temp-range=in,-20.5,80"));
}

TEST(ConfigCli, ManyModulesAndTheNewOptions) {
    using namespace kvtio::cli;
    EXPECT_EQ(ParseIdList("1,2,5-9"), (QList<int>{1, 2, 5, 6, 7, 8, 9}));
    // Duplicates are dropped and the order of first appearance is kept: 3, then 1 and 2 from the
    // range.
    EXPECT_EQ(ParseIdList("3,1-3"), (QList<int>{3, 1, 2}));
    // Empty lists, 0 and 254, a reversed range, an empty item, a double range and text are all
    // refused.
    for (const char* bad : {"", "0", "254", "5-2", "1,,2", "1-2-3", "x"}) EXPECT_FALSE(ParseIdList(bad)) << bad;

    ParseResult r = ParseCommandLine({"--tcp", "10.99.0.1", "--tcp", "[::1]:1502", "--id", "1-3", "restore", "a.json",
                                      "--dry-run", "--with-identity", "--include-secrets"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->command, Command::Restore);
    EXPECT_EQ(r.options->file, "a.json");
    // Restore is given no --model, so the model is taken from the file.
    EXPECT_TRUE(r.options->modelFromFile);
    EXPECT_TRUE(r.options->dryRun && r.options->withIdentity && r.options->includeSecrets);
    EXPECT_EQ(r.options->ids, (QList<int>{1, 2, 3}));
    ASSERT_EQ(r.options->tcpTargets.size(), 2);
    // With no port given, the parser fills in its default port.
    EXPECT_EQ(r.options->tcpTargets[0], (QPair<QString, quint16>{"10.99.0.1", 28899}));
    // The brackets around an IPv6 address are stripped, and the port after them is kept.
    EXPECT_EQ(r.options->tcpTargets[1], (QPair<QString, quint16>{"::1", 1502}));

    // The other module commands run as a job over a list, or on one module as before.
    r = ParseCommandLine({"--serial", "/dev/null", "--model", "13", "--id", "1,2", "read"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    // Two ids turn a module command into a job; a single id keeps the one-module path.
    EXPECT_TRUE(r.options->asJob());
    r = ParseCommandLine({"--serial", "/dev/null", "--model", "13", "--id", "2", "read"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_FALSE(r.options->asJob());
    r = ParseCommandLine({"--hosts", "h.txt", "inventory"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_TRUE(r.options->asJob());

    r = ParseCommandLine({"diff", "a.json", "b.json"});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->file2, "b.json");

    struct Bad {
        QStringList args;
        const char* error;
    };
    // Each case must be refused with a message containing its phrase, so the reason reported is
    // pinned down, not just the refusal.
    const QList<Bad> bad = {
        {{"--serial", "/dev/null", "--model", "13", "--id", "1,2", "factory-reset"}, "several modules"},
        {{"--serial", "/dev/null", "--id", "1,2", "raw", "0103"}, "several modules"},
        {{"--tcp", "127.0.0.1", "--model", "13", "--report", "r.json", "factory-reset"}, "--report goes with the module commands"},
        {{"--serial", "/dev/null", "--model", "13", "save"}, "one configuration file"},
        {{"--serial", "/dev/null", "save", "a.json"}, "needs --model"},
        {{"--serial", "/dev/null", "--model", "13", "read", "--dry-run"}, "--dry-run goes with"},
        {{"--serial", "/dev/null", "--hosts", "h.txt", "restore", "a.json"}, "not with --serial"},
        {{"--tcp", "127.0.0.1", "diff", "a.json", "b.json"}, "takes no carrier"},
        {{"--tcp", "127.0.0.1:0", "diff", "a.json"}, "--tcp: the port"},
    };
    for (const Bad& b : bad) {
        const ParseResult p = ParseCommandLine(b.args);
        EXPECT_FALSE(p.options) << b.args.join(' ').toStdString();
        EXPECT_TRUE(p.error.contains(QLatin1String(b.error))) << b.args.join(' ').toStdString() << ": " << p.error.toStdString();
    }
}

namespace {

// Compares only the keys the file has and leaves identity rows out, as the simulator tests show
// restore doing.
TCompareOptions RestoreLikeOptions() {
    TCompareOptions o;
    o.LeftKeysOnly = true;
    o.SkipIdentity = true;
    return o;
}

// Spaces only group the digits for reading; they are removed before hex decoding, so "0003 2710
// 4E20" gives three 16-bit words.
QByteArray words(const char* hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// betaFile() as a save would write it: the instructions and report settings
// with the register words they were read from; instruction 8 holds an input
// code the lists do not know (27 07 01 01 ...), and the temperature range rule
// a mode the controls cannot set.
TConfigFile savedBetaFile() {
    TConfigFile f = betaFile();
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(ptBetaNet, f.Sensors);
    QList<QPair<quint16, QByteArray>> blocks;
    // Each report block starts as zeros, 2 * Len bytes long, since Len counts 16-bit words.
    for (const auto& [addr, tpl] : map->FDataDictionary)
        if (tpl->DataType == TDtaType::TReport) blocks.append({tpl->StartAddr, QByteArray(2 * tpl->Len, '\0')});
    for (auto& [addr, v] : blocks)
        if (addr == 239) v = words("0003 2710 4E20");
    // The report texts are decoded from the same blocks, so texts and words agree as a save would
    // write them.
    f.Report = ReportStateLines(ptBetaNet, f.Sensors, ReportStateFromBlocks(ptBetaNet, f.Sensors, blocks));
    for (const auto& [addr, v] : blocks) f.Registers.insert(addr, v);
    f.Logic.clear();
    for (int row = 0; row < LogicRowCount; ++row) {
        // Row 7 is instruction 8; every other row is all zeros and decodes to an "off" line.
        const QByteArray w = row == 7 ? words("2707 0101 0000 0000") : QByteArray(8, '\0');
        f.Registers.insert(LogicRowAddress(row), w);
        f.Logic << LogicRowText(ptBetaNet, row, DecodeLogicRow(ptBetaNet, *decodeLogic(w)));
    }
    const TDataBind* wanG = map->rowTemplate(QStringLiteral("wan-gateway"));
    // The wan-gateway row also gets its words, so the file holds words for a plain grid row too.
    f.Registers.insert(wanG->StartAddr, words("C0A8 0101"));
    return f;
}

}  // namespace

TEST(ConfigFile, RegisterWordsMakeEveryBackupRestorable) {
    const TSensorFlags vvvv = TSensorFlags::FromLetters("V,V,V,V");
    const TConfigFile saved = savedBetaFile();
    // The unknown input code shows as dashes in the text, which is why the words are needed.
    ASSERT_EQ(saved.Logic[7], "8 on follow - - - - 0");
    // The words come back from the file as they went in.
    const TConfigLoad back = ParseConfigFile(ConfigFileJson(saved));
    ASSERT_TRUE(back.File) << back.Error.toStdString();
    EXPECT_EQ(back.File->Registers, saved.Registers);
    // Words are written as groups of four hex digits under the block's decimal address as the key.
    EXPECT_TRUE(ConfigFileJson(saved).contains("\"170\": \"2707 0101 0000 0000\""));

    // The texts alone would be refused; with their words the file is whole.
    TConfigFile textsOnly = saved;
    textsOnly.Registers.clear();
    // Without the words, the dashed instruction 8 and the unsettable range line are refused.
    EXPECT_FALSE(ValidateConfig(textsOnly, ptBetaNet, vvvv).isEmpty());
    EXPECT_EQ(ValidateConfig(saved, ptBetaNet, vvvv), QStringList());

    // A module that differs in instruction 8 and the range rule: those blocks
    // are written as read; what is equal on the module is not listed.
    using S = TConfigDifference::Section;
    TConfigFile module = savedBetaFile();
    // The module clears instruction 8 and the range block; all else matches the file.
    module.Registers[170] = QByteArray(8, '\0');
    module.Logic[7] = "8 off";
    module.Registers[239] = QByteArray(6, '\0');
    module.Report = ReportStateLines(ptBetaNet, vvvv, TReportState{});
    QList<QPair<quint16, QByteArray>> moduleBlocks;
    for (auto it = module.Registers.begin(); it != module.Registers.end(); ++it)
        if (it.key() >= 235 && it.key() <= 256) moduleBlocks.append({it.key(), it.value()});
    module.Report = ReportStateLines(ptBetaNet, vvvv, ReportStateFromBlocks(ptBetaNet, vvvv, moduleBlocks));
    QList<TConfigDifference> d = CompareConfigs(saved, module, RestoreLikeOptions());
    // Only the two changed blocks are listed, and each carries the file's address and words, so a
    // restore writes them exactly as they were saved.
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].Part, S::Report);
    EXPECT_EQ(d[0].Address, 239);
    EXPECT_EQ(d[0].Words, words("0003 2710 4E20"));
    EXPECT_EQ(d[1].Part, S::Logic);
    EXPECT_EQ(d[1].Key, "8");
    EXPECT_EQ(d[1].Address, 170);
    EXPECT_EQ(d[1].Words, words("2707 0101 0000 0000"));
    // A write request for unit 5 at the difference's address with its words must encode to exactly
    // these bytes.
    EXPECT_EQ(EncodeRtuRequest(RegisterWriteRequest(5, d[1].Address, d[1].Words)),
              QByteArray::fromHex("051000AA0004082707010100000000"));

    // Texts alike, words not (a reserved word): the words tell them apart.
    module = savedBetaFile();
    // The block at 142 holds instruction 1, as the texts below show; only a word the text does not
    // show differs.
    module.Registers[142] = words("0000 0000 0000 0005");
    d = CompareConfigs(saved, module, RestoreLikeOptions());
    ASSERT_EQ(d.size(), 1);
    // When the texts are equal, the words are appended in brackets, so the two sides can be told
    // apart.
    EXPECT_EQ(d[0].Left, "1 off [0000 0000 0000 0000]");
    EXPECT_EQ(d[0].Right, "1 off [0000 0000 0000 0005]");

    // A line edited by hand is written from its text, and checked as a text.
    TConfigFile edited = savedBetaFile();
    edited.Logic[7] = "8 on follow DI-1 DO-2 - - 0";
    // The edited text no longer matches its stored words, so the difference carries no words and
    // the line is written from its text.
    d = CompareConfigs(edited, savedBetaFile(), RestoreLikeOptions());
    ASSERT_EQ(d.size(), 1);
    EXPECT_TRUE(d[0].Words.isEmpty());
    EXPECT_EQ(d[0].Left, "8 on follow DI-1 DO-2 - - 0");
    edited.Logic[7] = "8 on above voltage1 DO-1 close 11 0";
    // A hand-edited line is checked as text, so this one gives exactly one reason.
    EXPECT_EQ(ValidateConfig(edited, ptBetaNet, vvvv).size(), 1);

    // Words of a block the model does not have, or in a wrong form.
    TConfigFile stray = savedBetaFile();
    // No block of this model starts at 4000, so validation names those registers.
    stray.Registers.insert(4000, words("0001"));
    EXPECT_TRUE(ValidateConfig(stray, ptBetaNet, vvvv).join(' ').contains("registers 4000"));
    // Refused: a non-numeric key, bytes not grouped as words, a number instead of a text, and an
    // address too large for a 16-bit register.
    for (const char* bad : {R"({"x": "0001"})", R"({"170": "27 07"})", R"({"170": 5})", R"({"70000": "0001"})"}) {
        const QByteArray json = withChange(saved, [&](QJsonObject& o) { o["registers"] = QJsonDocument::fromJson(bad).object(); });
        EXPECT_FALSE(ParseConfigFile(json).File) << bad;
    }
}

TEST(ConfigFile, CalibrationRowsBelongToTheModule) {
    for (const char* row : {"voltage1-calibration", "current4-calibration",
                            "temperature-calibration", "wan-ip"})
        EXPECT_TRUE(IsIdentityRow(QString::fromLatin1(row))) << row;
    EXPECT_FALSE(IsIdentityRow("wan-gateway"));
    TConfigFile a = betaFile(), b = betaFile();
    b.Rows[4].second = {"1010", "5"};
    TCompareOptions skip;
    skip.SkipIdentity = true;
    EXPECT_TRUE(CompareConfigs(a, b, skip).isEmpty());
    EXPECT_EQ(CompareConfigs(a, b, {}).size(), 1);
}

// Version 2 keys rows by their ids; version 1 files, keyed by the grid's row
// names, load to the same rows. An id two models share finds the model's row.
TEST(ConfigFile, RowIdsAndVersionOneFiles) {
    const QByteArray v1 = R"({"format": "kvtio-config", "version": 1, "model": 13, "sensors": "V,V,V,V",
        "rows": {"wan-gateway": ["10.0.0.1"], "rs485": ["9600", "NONE", "8", "1"]},
        "logic": ["1 off"]})";
    const TConfigLoad a = ParseConfigFile(v1);
    ASSERT_TRUE(a.File) << a.Error.toStdString();
    const QByteArray v2 = R"({"format": "kvtio-config", "version": 2, "model": 13, "sensors": "V,V,V,V",
        "rows": {"wan-gateway": ["10.0.0.1"], "rs485": ["9600", "NONE", "8", "1"]}, "logic": ["1 off"]})";
    const TConfigLoad b = ParseConfigFile(v2);
    ASSERT_TRUE(b.File) << b.Error.toStdString();
    EXPECT_EQ(a.File->Rows, b.File->Rows);
    // wan-gateway comes first in the JSON, but rs485 comes first in the grid's order.
    EXPECT_EQ(b.File->Rows[0].first, "rs485");
    EXPECT_TRUE(CompareConfigs(*a.File, *b.File, {}).isEmpty());

    QByteArray eps = v2;
    // Under model 20 the same rs485 id resolves to that model's own row.
    eps.replace("\"model\": 13", "\"model\": 20");
    const TConfigLoad e = ParseConfigFile(eps);
    ASSERT_TRUE(e.File) << e.Error.toStdString();
    EXPECT_TRUE(e.File->row("rs485-from-9600"));
    // The same row twice, once by id and once by name, is refused.
    QByteArray twice = v2;
    // The second key names the same row as wan-gateway, so the row would be given twice.
    twice.replace(R"("wan-gateway": ["10.0.0.1"])", R"("wan-gateway": ["10.0.0.1"], "cxMultiEditorRowWanG": ["10.0.0.2"])");
    EXPECT_TRUE(ParseConfigFile(twice).Error.contains("wan-gateway is given twice")) << ParseConfigFile(twice).Error.toStdString();

    // Every row has an id: lower case words joined by hyphens, one meaning each.
    for (const TGridRowDef& def : GridRowDefs()) {
        const TRowInfo* r = FindRowInfo(def.name());
        ASSERT_TRUE(r) << def.Name;
        // Ids are lowercase words joined by single hyphens, and looking up an id returns the same
        // row.
        EXPECT_TRUE(QRegularExpression("^[a-z0-9]+(-[a-z0-9]+)*$").match(r->id()).hasMatch()) << r->Id;
        EXPECT_EQ(FindRowInfo(r->id())->id(), r->id());
    }
}
