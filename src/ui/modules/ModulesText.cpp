/*
 * Holds the Modules page's captions as key and text-pair entries in one table, and offers three
 * lookups over it: a caption by key, the word for a job outcome, and the one-line count of
 * outcomes in a report. Each lookup goes through PairText with this shared table, so a caption
 * added here is reachable by its key from every caller at once. Captions with %1 or %2 come back
 * unfilled, and the callers fill them with QString::arg.
 */
#include "ui/modules/ModulesText.h"

#include <QHash>

#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// Built once, on the first call, as a function-local static; later calls return the same table, so
// a lookup costs one hash search and no rebuild.
const QHash<QString, TTextPair>& table() {
    // The numbered markers let each language put the values where its sentence needs them.
    // QString::arg fills the lowest-numbered marker first wherever it stands. So in fw.ask, the
    // Chinese text names the file (%2) before the count (%1), yet it still takes the count from
    // the first arg and the path from the second. Both texts of a pair must carry the same
    // markers, or a value goes missing in one language.
    static const QHash<QString, TTextPair> t = {
        {QStringLiteral("action"), {"Modules", "模块"}},
        {QStringLiteral("group"), {"Modules", "模块列表"}},
        {QStringLiteral("add"), {"Add…", "添加…"}},
        {QStringLiteral("add.title"), {"Add a module", "添加模块"}},
        {QStringLiteral("add.prompt"),
         {"HOST[:PORT] [ID] [MODEL], or a serial port and id (/dev/ttyUSB0 5):",
          "主机[:端口] [ID] [型号]，或串口和ID（/dev/ttyUSB0 5）："}},
        {QStringLiteral("open-list"), {"Open list…", "打开列表…"}},
        {QStringLiteral("from-search"), {"From search", "来自搜索"}},
        {QStringLiteral("from-scan"), {"From ID scan", "来自ID扫描"}},
        {QStringLiteral("remove"), {"Remove", "移除"}},
        {QStringLiteral("export-list"), {"Export list…", "导出列表…"}},
        {QStringLiteral("read-versions"), {"Read versions", "读取版本"}},
        {QStringLiteral("set-clocks"), {"Set clocks", "同步时钟"}},
        {QStringLiteral("restart"), {"Restart…", "重启…"}},
        {QStringLiteral("restart.ask"),
         {"Restart the %1 selected module(s)? They stop answering for a while.",
          "重启选中的 %1 个模块？模块将暂时无应答。"}},
        {QStringLiteral("apply-file"), {"Apply file…", "应用配置文件…"}},
        {QStringLiteral("export-report"), {"Export report…", "导出报告…"}},
        {QStringLiteral("cancel"), {"Cancel", "取消"}},
        {QStringLiteral("set-address"), {"Set address…", "设置地址…"}},
        {QStringLiteral("set-address.title"), {"Set module address", "设置模块地址"}},
        {QStringLiteral("set-address.prompt"), {"New module address (1-253) for %1:", "%1 的新模块地址（1-253）："}},
        {QStringLiteral("op.set-address"), {"Set address", "设置地址"}},
        {QStringLiteral("sweep"), {"Sweep…", "扫描线路…"}},
        {QStringLiteral("sweep.title"), {"Sweep %1", "扫描 %1"}},
        {QStringLiteral("sweep.bauds"), {"Baud rates:", "波特率："}},
        {QStringLiteral("sweep.parities"), {"Parities:", "校验位："}},
        {QStringLiteral("sweep.ids"), {"Device ids:", "设备ID："}},
        {QStringLiteral("sweep.start"), {"Start", "开始"}},
        {QStringLiteral("sweep.stop"), {"Stop", "停止"}},
        {QStringLiteral("sweep.bad"),
         {"Give baud rates (9600,19200), parities (none,even,odd) and ids (1-253) and a serial port.",
          "请填写波特率（9600,19200）、校验位（none,even,odd）、设备ID（1-253）并选择串口。"}},
        {QStringLiteral("sweep.done"), {"%1 module(s) found, %2 probe(s)", "找到 %1 个模块，探测 %2 次"}},
        {QStringLiteral("found-at"), {"found at %1", "发现于 %1"}},
        {QStringLiteral("jobs"), {"At once:", "并发："}},
        {QStringLiteral("col.address"), {"Address / ID", "地址 / ID"}},
        {QStringLiteral("col.mac"), {"MAC", "MAC"}},
        {QStringLiteral("col.name"), {"Name", "名称"}},
        {QStringLiteral("col.model"), {"Model", "型号"}},
        {QStringLiteral("col.firmware"), {"Firmware", "固件版本"}},
        {QStringLiteral("col.result"), {"Last result", "上次结果"}},
        {QStringLiteral("col.time"), {"Time", "时间"}},
        {QStringLiteral("empty"), {"No modules in the list", "列表中没有模块"}},
        {QStringLiteral("waiting"), {"waiting", "等待"}},
        {QStringLiteral("running"), {"running %1 %", "进行中 %1 %"}},
        {QStringLiteral("as-of"), {"as of %1", "读取于 %1"}},
        {QStringLiteral("op.identity"), {"Read versions", "读取版本"}},
        {QStringLiteral("op.set-clock"), {"Set clocks", "同步时钟"}},
        {QStringLiteral("op.restart"), {"Restart", "重启"}},
        {QStringLiteral("op.diff"), {"Compare with file", "与文件比较"}},
        {QStringLiteral("op.restore"), {"Apply file", "应用配置文件"}},
        {QStringLiteral("running-op"), {"%1: %2 of %3 module(s) done", "%1：已完成 %2 / %3 个模块"}},
        {QStringLiteral("diff.title"), {"Apply configuration file", "应用配置文件"}},
        {QStringLiteral("diff.head"),
         {"%1 module(s) differ from %2. Write the rows below?", "%1 个模块与 %2 不同。写入以下参数？"}},
        {QStringLiteral("diff.none"),
         {"No module differs from %1: nothing to write.", "没有模块与 %1 不同，无需写入。"}},
        {QStringLiteral("diff.module"), {"Module", "模块"}},
        {QStringLiteral("diff.section"), {"Part", "类别"}},
        {QStringLiteral("diff.row"), {"Row", "参数"}},
        {QStringLiteral("diff.file"), {"File", "文件"}},
        {QStringLiteral("diff.now"), {"Module now", "模块当前"}},
        {QStringLiteral("diff.write"), {"Write", "写入"}},
        {QStringLiteral("file.filter"), {"Configuration files (*.json);;All files (*)", "配置文件 (*.json);;所有文件 (*)"}},
        {QStringLiteral("hosts.filter"), {"Module lists (*.txt *.hosts);;All files (*)", "模块列表 (*.txt *.hosts);;所有文件 (*)"}},
        {QStringLiteral("csv.filter"), {"CSV files (*.csv);;All files (*)", "CSV 文件 (*.csv);;所有文件 (*)"}},
        {QStringLiteral("bad-file"), {"Cannot use %1: %2", "无法使用 %1：%2"}},
        {QStringLiteral("nothing-selected"), {"Select the modules first.", "请先选择模块。"}},
        {QStringLiteral("added"), {"%1 module(s) added", "已添加 %1 个模块"}},
        {QStringLiteral("saved"), {"Saved %1", "已保存 %1"}},
        {QStringLiteral("summary"),
         {"%1 ok, %2 failed, %3 unreachable, %4 refused, %5 skipped",
          "%1 成功，%2 失败，%3 无法连接，%4 被拒绝，%5 跳过"}},
        {QStringLiteral("fw-upgrade"), {"Upgrade firmware…", "升级固件…"}},
        {QStringLiteral("op.fw-net"), {"Upgrade firmware", "升级固件"}},
        {QStringLiteral("fw.filter"), {"Bin File (*.bin);;All File (*)", "Bin File (*.bin);;All File (*)"}},
        {QStringLiteral("fw.ask"),
         {"Upgrade the firmware of the %1 selected module(s) with %2? Each module restarts into its boot loader; "
          "an upgrade under way cannot be stopped.",
          "用 %2 升级选中的 %1 个模块的固件？模块将重启进入引导程序；升级开始后无法中止。"}},
        {QStringLiteral("fw.cancelled"),
         {"cancelled: the upgrade under way ends by itself", "已取消：进行中的升级将自行结束"}},
        {QStringLiteral("running-step"), {"%1 · %2 %", "%1 · %2 %"}},
        {QStringLiteral("outcome.ok"), {"ok", "成功"}},
        {QStringLiteral("outcome.failed"), {"failed", "失败"}},
        {QStringLiteral("outcome.unreachable"), {"unreachable", "无法连接"}},
        {QStringLiteral("outcome.refused"), {"refused", "被拒绝"}},
        {QStringLiteral("outcome.skipped"), {"skipped", "跳过"}},
    };
    return t;
}

}  // namespace

// Turns the key from Latin-1 into a QString and looks it up in the table; the keys used here are
// plain ASCII such as "sweep.start".
QString ModulesText(const char* key) {
    return PairText(table(), QString::fromLatin1(key));
}

// Builds the key "outcome." followed by JobOutcomeWord's word, so each word that function returns
// needs an outcome.<word> entry in the table; the word is cut to Latin-1, which leaves ASCII words
// as they are.
QString ModulesOutcomeText(TJobOutcome outcome) {
    return ModulesText(("outcome." + JobOutcomeWord(outcome).toLatin1()).constData());
}

// Counts the report's outcomes in the fixed order ok, failed, unreachable, refused, skipped and
// fills markers %1 to %5 with them: a report with three ok and one failed reads "3 ok, 1 failed, 0
// unreachable, 0 refused, 0 skipped".
QString ModulesSummaryText(const TJobReport& report) {
    return ModulesText("summary")
        .arg(report.count(TJobOutcome::Ok))
        .arg(report.count(TJobOutcome::Failed))
        .arg(report.count(TJobOutcome::Unreachable))
        .arg(report.count(TJobOutcome::Refused))
        .arg(report.count(TJobOutcome::Skipped));
}

}  // namespace kvtio
