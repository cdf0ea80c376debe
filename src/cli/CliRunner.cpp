/*
 * Runs the kvtio-cli commands and turns their outcome into an exit status. RunCli handles search,
 * the firmware upgrades, a two-file diff and sweep itself, sends every job-capable command with a
 * module list to jobMany, and gives any other command to one Runner. A Runner goes prepare, then
 * precheck, then openLink, then command; requests end through the session's requestEnded signal,
 * which fills the outcome tally that finish and the job verdict read. jobMany builds the target
 * list, wraps each module in a task that keeps its own output, lets TJobRunner schedule the tasks,
 * and prints each module's output whole in list order. It can also write a JSON and CSV report.
 */
#include "cli/CliRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkInterface>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <csignal>

#include "config/ConfigFile.h"
#include "config/ConfigRestore.h"
#include "config/SessionWrites.h"
#include "device/DeviceSession.h"
#include "i18n/CaptionTable.h"
#include "i18n/ResStrings.h"
#include "i18n/TranslationStore.h"
#include "net/UdpTrx.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"
#include "upgrade/SerialUpgradeJob.h"
#include "util/TextUtils.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "device/FrameText.h"
#include "device/IoRecord.h"
#include "device/IoPoll.h"
#include "cli/StopSignals.h"
#include "cli/SweepCommand.h"
#include "jobs/FwNetTask.h"
#include "jobs/JobRunner.h"
#include "jobs/ModuleTasks.h"
#include "log/MemoryLogPane.h"
#include "modbus/LinkStats.h"
#include "modbus/ModbusRtu.h"
#include "transport/SerialSettings.h"

namespace kvtio::cli {

namespace {

// Any count other than 5, 6 or 7 gives eight data bits, so an odd --data-bits value never fails
// here.
TByteSize byteSizeOf(int bits) {
    switch (bits) {
        case 5: return TByteSize::_5;
        case 6: return TByteSize::_6;
        case 7: return TByteSize::_7;
        default: return TByteSize::_8;
    }
}

// Only the exact texts "1.5" and "2" pick those settings; anything else, "2.0" included, gives one
// stop bit.
TStopBits stopBitsOf(const QString& s) {
    if (s == QLatin1String("1.5")) return TStopBits::_1_5;
    if (s == QLatin1String("2")) return TStopBits::_2;
    return TStopBits::_1;
}

// The analog readings in output order, under the keys scripts know them by.
const QList<QPair<TIoKey, QString>> kAnalogKeys = {
    {TIoKey::voltage(1), QStringLiteral("voltage1")},         {TIoKey::voltage(2), QStringLiteral("voltage2")},
    {TIoKey::voltage(3), QStringLiteral("voltage3")},         {TIoKey::voltage(4), QStringLiteral("voltage4")},
    {TIoKey::current(1), QStringLiteral("current1")},         {TIoKey::current(2), QStringLiteral("current2")},
    {TIoKey::current(3), QStringLiteral("current3")},         {TIoKey::current(4), QStringLiteral("current4")},
    {TIoKey::temperature(1), QStringLiteral("temperature1")}, {TIoKey::temperature(2), QStringLiteral("temperature2")}};

// A message in the language of the run: the English text, or the Chinese one
// when Chinese is the current language.
QString tr2(const char* en, const char* zh) {
    // The language is checked at each call, so messages follow whatever UseLanguage chose at the
    // start of RunCli.
    return CurrentLanguageIsChinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// The warnings of the write paths in the language of the run.
QString localWarning(const QString& warning) {
    // The table treats each warning constant as the Chinese text and pairs it with its English
    // one, so in Chinese the warning passes through untouched.
    if (CurrentLanguageIsChinese()) return warning;
    static const QList<QPair<QString, QString>> english = {
        {WarnBadInput, QStringLiteral("The input is not valid!")},
        {WarnBadFormat, QStringLiteral("Wrong data format, please enter it again!")},
        {WarnTempRange, QStringLiteral("The temperature range is -100~200, please enter it again")},
        {WarnVoltRange, QStringLiteral("The voltage range is 0~10V, please enter it again")},
        {WarnCurrRange, QStringLiteral("The current range is 0~20mA, please enter it again")},
        {WarnChooseAction, QStringLiteral("Please choose the output action first")},
        {WarnChooseInput, QStringLiteral("Please choose the input first")},
    };
    QString text = warning;
    // Every known warning found anywhere in the text is replaced, so a prefix such as a row name
    // survives; text matching none of them stays as it is.
    for (const auto& [zh, en] : english) text.replace(zh, en);
    return text;
}

// Stands in for each non-empty password value when --show-secrets is not given; an empty value
// stays empty, so an unset password still shows as unset.
const QString kSecretMask = QStringLiteral("********");

// The header fields in output order, under the keys scripts know them by.
const QList<QPair<THeaderField, QString>> kHeaderKeys = {
    {THeaderField::DeviceName, QStringLiteral("device-name")},
    {THeaderField::SoftwareVersion, QStringLiteral("software-version")},
    {THeaderField::HardwareVersion, QStringLiteral("hardware-version")},
    {THeaderField::Mac, QStringLiteral("mac")},
    {THeaderField::DateTime, QStringLiteral("clock")}};

// Carries one module's command from the options to an exit status. The session, log pane and
// counters live as long as the runner, so a job keeps one runner per module.
class Runner {
public:
    // pane_ echoes log lines to standard error only with -v. It is declared before session_, so it
    // already exists when the session is built with its address.
    Runner(const CliOptions& o, QTextStream& out, QTextStream& err)
        : o_(o), out_(out), err_(err), pane_(o.verbose ? stderr : nullptr), session_(&pane_) {}

    TTask<int> run();
    // diff or restore of file on this runner's module; one result line
    // beginning with label.
    TTask<int> runConfig(const TConfigFile& file, QString label);
    // Any other module command as one module's part of a job: the outcome
    // goes to jobResult(); writes are read back.
    TTask<int> runJob();
    // save: the folder the file goes into, named after the module.
    void saveIntoFolder(const QString& dir, const QString& addressName) {
        // Must be set before runJob starts; saveConfig then names the file after the module
        // instead of using --file.
        saveDir_ = dir;
        saveName_ = addressName;
    }
    // How the last runConfig or runJob ended, for a job's report.
    const TJobResult& jobResult() const { return job_; }
    // Exposed so a job task can follow requestEnded and queueSize for its progress and its
    // cancellation.
    TDeviceSession& session() { return session_; }
    // --stats: the link's statistics on standard error (JSON with --json).
    void printStats();

private:
    // The model and the session without a link; false for an unknown model.
    bool prepare();
    // The serial port or the TCP connection; false with the reason told.
    TTask<bool> openLink();
    // prepare and then openLink, without precheck: runConfig uses it, because diff and restore
    // take their input from the file.
    TTask<bool> setUp();
    // Everything of the command's input that does not need the module,
    // checked before the line is touched: -1 when it is fine, else the exit
    // status (the reason told).
    int precheck();
    TTask<int> read();
    TTask<int> io();
    TTask<int> switchOutput();
    TTask<int> scan();
    TTask<int> raw();
    TTask<int> write();
    TTask<int> maintenance(TMaintCmd cmd);
    TTask<int> report();
    TTask<int> logic();
    TTask<int> saveConfig();
    TTask<int> inventory();
    // watch and record: the IO polled until --count, --duration or a stop signal.
    TTask<int> poll();
    // The command itself, once the link is up.
    TTask<int> command();
    // Reads back the registers every answered write set; the words that did
    // not land, by address ("180: wrote 0005, reads 0004"). Writes that set
    // the module address or a command are not read back.
    TTask<QStringList> readBack(const QList<QPair<QString, TRtuRequest>>& writes);

    // Ends once every request has ended; 0 when all were answered, else 1
    // (with the usual messages).
    TTask<int> awaitRequests(QList<TModbusRequest*> requests);
    // Reads the report blocks: ExitOk, ExitDevice, or -1 when nothing could be queued.
    TTask<int> readReport();
    // prefixed puts "report\t" before each text line, so the combined output of read can be told
    // apart by section.
    void printReport(QJsonObject& json, bool prefixed);
    void printLogic(QJsonObject& json, bool prefixed);
    // Keeps the message in lastUsage_ as well, so a job can give it as the reason a module was
    // refused.
    int usage(const QString& message);

    // Ends once every queued request has ended.
    TTask<> waitDrained();
    // Turns the outcome tally into the exit status and tells each kind of failure once.
    int finish();
    void printRows(QJsonObject& json);
    void printLabels(QJsonObject& json);
    void printIo(QJsonObject& json);

    void noteJob(TJobOutcome outcome, const QString& reason);
    // A module that answered with exceptions refused; one that did not answer
    // is unreachable.
    TJobOutcome refusedOrSilent() const {
        // One exception reply is enough to call the module refused, since it did answer; with
        // none, the module counts as unreachable.
        return outcomes_.value(TRequestOutcome::Exception) > 0 ? TJobOutcome::Refused : TJobOutcome::Unreachable;
    }

    // What runConfig or runJob tells the job's report about this module; both reset it on entry.
    TJobResult job_;
    const CliOptions& o_;
    QTextStream& out_;
    QTextStream& err_;
    MemoryLogPane pane_;
    TDeviceSession session_;
    // The Modbus id the requests go to; 1 when --id was not given or was not positive.
    int devId_ = 1;
    // How many requests ended each way, counted on every requestEnded. finish and the job verdict
    // read it; report and poll clear it to count only their own requests.
    QHash<TRequestOutcome, int> outcomes_;
    // The report blocks by address as they arrive; printReport and report decode whatever has come
    // in.
    QList<QPair<quint16, QByteArray>> reports_;
    TSensorFlags sensors_;
    // The logic instruction blocks by address as they arrive; printLogic turns them into rows.
    QList<QPair<quint16, TrLogicCmd>> logic_;
    // The write command's rows and requests, checked before the link opens.
    QList<QPair<QString, TRtuRequest>> writeRequests_;
    // Encoded by precheck before the link opens, then sent unchanged by logic().
    TRtuRequest logicRequest_;
    // The parsed --time; invalid when not given, and maintenance then takes the computer's clock.
    QDateTime clock_;
    // In a job: the writes answered, by what they set, for the read-back.
    bool asJob_ = false;
    // Filled only from writes that were answered, and only while asJob_ lets runJob read them
    // back.
    QList<QPair<QString, TRtuRequest>> written_;
    QString lastUsage_;
    QString saveDir_, saveName_;
    // The time sent by sync-clock; clockSetAt_ starts at the same moment so the clock check can
    // allow for the time that passed since.
    QDateTime clockSet_;
    QElapsedTimer clockSetAt_;
    TLinkStats stats_;
    // Present only with --decode; the traffic hook dereferences it.
    std::optional<TFrameText> frameText_;
};

bool Runner::prepare() {
    // 0 and -1 both fall back to id 1, the id the session uses when none is given.
    devId_ = o_.id > 0 ? o_.id : 1;
    // Builds "L,L,L,L" from the four letters, the comma form that FromLetters reads.
    const TSensorFlags sensors = TSensorFlags::FromLetters(
        QStringLiteral("%1,%2,%3,%4").arg(QChar(o_.sensors[0]), QChar(o_.sensors[1]), QChar(o_.sensors[2]), QChar(o_.sensors[3])));
    TSessionContext& ctx = session_.context();
    // A negative --delay-ms means not given, and 10 ms is used then.
    ctx.DelaySendMs = int16_t(o_.delayMs >= 0 ? o_.delayMs : 10);
    ctx.IsEletric = sensors.Eletric;
    ctx.IsVoltage = sensors.Voltage;
    // The device-id scan and raw frames need no model; the name probes of the
    // first nine models share one address.
    ctx.ProductType = o_.model ? o_.model : ModelProfiles().front()->ProductType;
    sensors_ = sensors;
    session_.setLanguage(CurrentLanguageIsChinese() ? LangChinese : LangEnglish);
    // An unknown model code stops the command here, before any port or connection is opened.
    if (!session_.setupModel(ctx.ProductType, sensors)) {
        err_ << "kvtio-cli: unknown model " << ctx.ProductType << Qt::endl;
        return false;
    }
    // A request is given up after three send intervals (watch and record
    // poll at that interval instead).
    if (o_.intervalMs > 0 && o_.command != Command::Watch && o_.command != Command::Record)
        session_.master()->setTimeoutMs(3 * o_.intervalMs);

    // Counts every request of this session, including read-backs and clock checks, so later steps
    // that should count only their own requests clear the tally first.
    QObject::connect(&session_, &TDeviceSession::requestEnded,
                     [this](const TDataBind&, TRequestOutcome o) { ++outcomes_[o]; });
    // Attached before any request is queued, so the statistics cover the whole run.
    if (o_.stats) stats_.attach(session_.master());
    if (o_.decode) {
        // Each frame of the log in words, on the line after its bytes.
        frameText_.emplace(session_.registerMap(), CurrentLanguageIsChinese());
        QObject::connect(session_.master(), &TModbusMaster::traffic, [this](const TTrafficEvent& e) {
            // Sent frames are read as requests and received ones as replies; any other traffic
            // event is shown as noise.
            const QString text = e.kind == TTrafficEvent::Sent       ? frameText_->request(e.bytes)
                                 : e.kind == TTrafficEvent::Received ? frameText_->reply(e.bytes)
                                                                     : frameText_->noise(e.bytes);
            err_ << "  = " << text << Qt::endl;
        });
    }
    // Full report blocks and delta blocks go into the same list; printReport decodes both kinds
    // together.
    QObject::connect(session_.state(), &TSessionState::reportReceived,
                     [this](quint16 a, const QByteArray& v) { reports_.append({a, v}); });
    QObject::connect(session_.state(), &TSessionState::reportDeltaAIReceived,
                     [this](quint16 a, const QByteArray& v) { reports_.append({a, v}); });
    // Kept by address, because printLogic works out the row from the address.
    QObject::connect(session_.state(), &TSessionState::logicCmdReceived,
                     [this](quint16 a, const TrLogicCmd& c) { logic_.append({a, c}); });
    return true;
}

TTask<bool> Runner::setUp() {
    if (!prepare()) co_return false;
    co_return co_await openLink();
}

TTask<bool> Runner::openLink() {
    // A serial path takes precedence; without one, the TCP host is used. poll also calls this to
    // reconnect after a lost link.
    if (!o_.serialPath.isEmpty()) {
        session_.useSerial();
        if (!session_.link()->openSerial(o_.serialPath, o_.baud, ParityFromStr(o_.parity), byteSizeOf(o_.dataBits),
                                 stopBitsOf(o_.stopBits))) {
            err_ << "kvtio-cli: cannot open the serial port " << o_.serialPath;
            const QString why = session_.link()->serialLink()->lastError();
            // The port's own error text is added only when it gives one.
            if (!why.isEmpty()) err_ << ": " << why;
            err_ << Qt::endl;
            co_return false;
        }
        // Set once the link is open, so every later request goes to devId_.
        session_.link()->setCurDevId(devId_);
    } else {
        session_.useNetwork();
        // The module is known by its address: it stands in the device list
        // under the id given, as a search would have listed it.
        session_.link()->addNetworkDevice(o_.tcpHost, devId_);
        // The connection attempt is given up after 5000 ms, which ends it with connectFinished.
        session_.link()->setConnectWaitMs(5000);
        // Armed before connecting: the attempt may be over at once.
        auto over = Signal(session_.link(), &TSessionLink::connectFinished);
        // When connectTcp returns false no wait is needed; tcpActive decides the outcome either
        // way.
        if (session_.link()->connectTcp(o_.tcpHost, o_.tcpPort)) co_await over;
        if (!session_.link()->tcpActive()) {
            err_ << "kvtio-cli: cannot connect to " << o_.tcpHost << ':' << o_.tcpPort;
            const QString why = session_.link()->tcpLink()->lastError();
            // A failure without an error text, such as a time-out, is told as "no answer".
            err_ << ": " << (why.isEmpty() ? QStringLiteral("no answer") : why) << Qt::endl;
            co_return false;
        }
        session_.link()->setCurDevId(devId_);
    }
    co_return true;
}

TTask<> Runner::waitDrained() {
    // Every request ends by itself (answer, exception, time-out, lost link).
    if (session_.queueSize() > 0) co_await Signal(&session_, &TDeviceSession::queueDrained);
}

int Runner::finish() {
    // Answered requests are not counted here: one failed request among many answered ones still
    // makes the status ExitDevice.
    const int timeouts = outcomes_.value(TRequestOutcome::TimedOut);
    const int errors = outcomes_.value(TRequestOutcome::Exception);
    const int mismatched = outcomes_.value(TRequestOutcome::Mismatch);
    const int lost = outcomes_.value(TRequestOutcome::LinkLost);
    const int cancelled = outcomes_.value(TRequestOutcome::Cancelled);
    if (timeouts) err_ << "kvtio-cli: " << timeouts << " request(s) timed out (数据超时)" << Qt::endl;
    if (errors) err_ << "kvtio-cli: " << errors << " error repl(ies) (数据异常)" << Qt::endl;
    if (mismatched)
        err_ << "kvtio-cli: " << mismatched
             << " request(s) got a reply that does not match the request (the line is out of step)" << Qt::endl;
    if (lost) err_ << "kvtio-cli: the link was lost; " << lost << " request(s) not answered" << Qt::endl;
    if (cancelled)
        err_ << "kvtio-cli: " << cancelled << " request(s) dropped after repeated time-outs" << Qt::endl;
    // For example three answered requests and one time-out print one time-out line and return
    // ExitDevice. The tally is not cleared.
    return (timeouts || errors || mismatched || lost || cancelled) ? ExitDevice : ExitOk;
}

void Runner::printRows(QJsonObject& json) {
    QJsonArray rows;
    for (const TGridRowDef* row : session_.gridRows()) {
        const QString name = row->name();
        // Padded and cut to the row's editor count: a row with three editors and one value shows
        // that value and two empty ones.
        QStringList values = session_.state()->rowValues(name);
        while (values.size() < row->EditorCount) values << QString();
        values = values.mid(0, row->EditorCount);
        // Masked per value, so the number of editors and which ones are empty stay visible.
        if (!o_.showSecrets && IsPasswordRow(name))
            for (QString& v : values)
                if (!v.isEmpty()) v = kSecretMask;
        QStringList captions = row->captions();
        // In English the captions come from the caption table, matched by the row's legacy name
        // and editor index; out-of-range indexes and empty texts keep the built-in caption.
        if (!CurrentLanguageIsChinese())
            for (const TCaption& c : ModelCaptions(session_.productType()))
                if (c.Control == RowLegacyName(name) && c.Editor >= 0 && c.Editor < captions.size() && !c.Text.isEmpty())
                    captions[c.Editor] = c.Text;
        const QString id = RowIdOf(name);
        if (o_.json) {
            QJsonObject r;
            r[QStringLiteral("row")] = id;
            r[QStringLiteral("caption")] = captions.value(0);
            if (captions.size() > 1) r[QStringLiteral("captions")] = QJsonArray::fromStringList(captions);
            r[QStringLiteral("values")] = QJsonArray::fromStringList(values);
            rows.append(r);
        } else {
            // One tab-separated line: the row id, the captions joined by "/", then each value.
            out_ << id << '\t' << captions.join(QLatin1Char('/')) << '\t' << values.join(QLatin1Char('\t')) << '\n';
        }
    }
    // Filled in text mode too; read prints the object only with --json.
    json[QStringLiteral("rows")] = rows;
}

void Runner::printLabels(QJsonObject& json) {
    QJsonObject labels;
    for (const auto& [field, name] : kHeaderKeys) {
        const QString text = session_.state()->header(field);
        // Empty header fields are left out of both the JSON and the text.
        if (text.isEmpty()) continue;
        labels[name] = text;
        if (!o_.json) out_ << name << '\t' << text << '\n';
    }
    json[QStringLiteral("labels")] = labels;
}

void Runner::printIo(QJsonObject& json) {
    const TIoLayout& layout = session_.ioLayout();
    const int n = layout.Channels;
    const TRegisterMap* map = session_.registerMap();
    auto hasBlock = [map](TDtaType kind) { return map->hasKind(kind); };
    QJsonObject io;
    if (hasBlock(TDtaType::TPanelDI)) {
        QJsonObject di;
        // DI is shown for at most eight channels, even on a layout with more.
        for (int k = 1; k <= std::min(n, 8); ++k) {
            if (layout.disabled(TIoKey::lamp(k))) continue;
            const bool known = session_.state()->lampKnown(k);
            // A lamp not yet read is null in JSON and "-" in text, so it is never shown as off.
            di[QStringLiteral("DI-%1").arg(k)] = known ? QJsonValue(session_.state()->lamp(k)) : QJsonValue();
            if (!o_.json) out_ << "DI-" << k << '\t' << (!known ? "-" : session_.state()->lamp(k) ? "on" : "off") << '\n';
        }
        io[QStringLiteral("di")] = di;
    }
    if (hasBlock(TDtaType::TPanelDO)) {
        QJsonObject dout;
        for (int k = 1; k <= n; ++k) {
            if (layout.disabled(TIoKey::output(k))) continue;
            const bool known = session_.state()->switchKnown(k);
            dout[QStringLiteral("DO-%1").arg(k)] = known ? QJsonValue(session_.state()->switchOn(k)) : QJsonValue();
            if (!o_.json) out_ << "DO-" << k << '\t' << (!known ? "-" : session_.state()->switchOn(k) ? "on" : "off") << '\n';
        }
        io[QStringLiteral("do")] = dout;
    }
    QJsonObject analog;
    for (const auto& [key, name] : kAnalogKeys) {
        // A reading appears only when the state holds one and the layout enables its key.
        if (!session_.state()->hasMeter(key) || layout.disabled(key)) continue;
        const TMeterReading m = session_.state()->meter(key);
        QJsonObject a;
        a[QStringLiteral("value")] = m.Value;
        a[QStringLiteral("text")] = m.Text;
        a[QStringLiteral("unit")] = AnalogUnit(key);
        analog[name] = a;
        if (!o_.json) out_ << name << '\t' << m.Text << ' ' << AnalogUnit(key) << '\n';
    }
    // The analog key is left out when no reading exists, while di and do appear whenever their
    // block exists.
    if (!analog.isEmpty()) io[QStringLiteral("analog")] = analog;
    json[QStringLiteral("io")] = io;
}

void Runner::printReport(QJsonObject& json, bool prefixed) {
    const int type = session_.productType();
    // Models without report settings add no report key and print nothing.
    if (!HasReport(type)) return;
    const TReportState state = ReportStateFromBlocks(type, sensors_, reports_);
    json[QStringLiteral("report")] = ReportStateJson(type, sensors_, state);
    if (o_.json) return;
    for (const QString& line : ReportStateLines(type, sensors_, state))
        out_ << (prefixed ? QStringLiteral("report\t") : QString()) << line << '\n';
}

void Runner::printLogic(QJsonObject& json, bool prefixed) {
    const int type = session_.productType();
    QJsonArray logic;
    if (HasLogic(type)) {
        std::array<std::optional<TLogicRow>, LogicRowCount> rows;
        // Each block is placed at the row its address maps to; a later block for the same row
        // replaces an earlier one, and addresses mapping to no row are dropped.
        for (const auto& [addr, c] : logic_) {
            const int row = LogicRowOfAddress(addr);
            if (row >= 0) rows[size_t(row)] = DecodeLogicRow(type, c);
        }
        // Rows are printed in row order, whatever order the blocks arrived in; rows never received
        // are skipped.
        for (int i = 0; i < LogicRowCount; ++i) {
            if (!rows[size_t(i)]) continue;
            logic.append(LogicRowJson(type, i, *rows[size_t(i)]));
            if (!o_.json)
                out_ << (prefixed ? QStringLiteral("logic\t") : QString()) << LogicRowText(type, i, *rows[size_t(i)])
                     << '\n';
        }
    }
    // Set even when the model has no logic, as an empty array.
    json[QStringLiteral("logic")] = logic;
}

TTask<int> Runner::read() {
    // readAll returning false means nothing could be queued, so there is nothing to wait for.
    if (!session_.reader()->readAll()) co_return ExitDevice;
    co_await waitDrained();
    QJsonObject json;
    printRows(json);
    printLabels(json);
    printIo(json);
    printReport(json, true);
    printLogic(json, true);
    // The JSON object is filled by every section and printed once; the text lines were already
    // printed section by section.
    if (o_.json) out_ << QJsonDocument(json).toJson(QJsonDocument::Indented);
    out_.flush();
    // The values are printed first; the status then tells whether any request failed, so partial
    // output can come with ExitDevice.
    co_return finish();
}

TTask<int> Runner::io() {
    if (!session_.reader()->readIo()) {
        err_ << "kvtio-cli: this model has no IO blocks" << Qt::endl;
        co_return ExitDevice;
    }
    co_await waitDrained();
    QJsonObject json;
    printIo(json);
    // Only the io object is printed, not the whole object around it.
    if (o_.json) out_ << QJsonDocument(json[QStringLiteral("io")].toObject()).toJson(QJsonDocument::Indented);
    out_.flush();
    co_return finish();
}

TTask<int> Runner::switchOutput() {
    const int tag = o_.doChannel;
    // false means the write could not be queued.
    if (!session_.writeOutput(tag, o_.doOn)) co_return ExitDevice;
    co_await waitDrained();
    // Any answered request counts as the module having taken the write.
    const bool answered = outcomes_.value(TRequestOutcome::Answered) > 0;
    const bool on = session_.state()->switchOn(tag);
    // The state after the reply is printed, so the line shows what the module reports rather than
    // what was asked.
    if (answered) out_ << "DO-" << tag << '\t' << (on ? "on" : "off") << '\n';
    out_.flush();
    // An answered write whose state differs from the one asked for is a device error, for example
    // "do 2 on" leaving DO-2 off.
    if (answered && on != o_.doOn) {
        err_ << "kvtio-cli: the module answered but DO-" << tag << " is " << (on ? "on" : "off") << Qt::endl;
        co_return ExitDevice;
    }
    // Without an answer the status is at least ExitDevice, even when finish counted no failure.
    co_return answered ? finish() : std::max(finish(), int(ExitDevice));
}

TTask<int> Runner::scan() {
    if (!session_.reader()->startScan()) co_return ExitDevice;
    // The scan runs until the reader reports it finished; stopScan then ends it cleanly.
    co_await Signal(session_.reader(), &TReadScheduler::scanFinished);
    session_.reader()->stopScan();
    QJsonArray list;
    for (const TScanRecord& r : session_.state()->scanList()) {
        if (o_.json) {
            QJsonObject d;
            d[QStringLiteral("id")] = r.DevId;
            d[QStringLiteral("name")] = r.DevName;
            list.append(d);
        } else {
            out_ << r.DevId << ' ' << r.DevName << '\n';
        }
    }
    if (o_.json) out_ << QJsonDocument(list).toJson(QJsonDocument::Indented);
    out_.flush();
    // Nothing found gives ExitDevice, after an empty list (an empty array with --json) has already
    // been printed.
    if (session_.state()->scanList().isEmpty()) {
        err_ << "kvtio-cli: no device answered" << Qt::endl;
        co_return ExitDevice;
    }
    co_return ExitOk;
}

TTask<int> Runner::raw() {
    QByteArray reply;
    // The first bytes that come back, counted from the send on.
    auto replied = SignalWhere(
        session_.master(), &TModbusMaster::traffic,
        [&reply](const TTrafficEvent& e) {
            if (e.kind != TTrafficEvent::Received) return false;
            reply = e.bytes;
            return true;
        },
        o_.replyWaitMs);
    // The hex text is parsed by the session; false means nothing was sent, and the armed wait is
    // dropped.
    if (!session_.rawSend(o_.rawHex, o_.rawCrc)) co_return ExitDevice;
    co_await replied;
    if (reply.isEmpty()) {
        err_ << "kvtio-cli: no reply within " << o_.replyWaitMs << " ms" << Qt::endl;
        co_return ExitDevice;
    }
    // The reply is always printed, even when it turns out to be an exception reply.
    out_ << RtuFrameHex(reply).trimmed() << '\n';
    out_.flush();
    const std::optional<TrModbusRtuRcv> r = DecodeRtuFrame(reply, false);
    // An exception reply gives its code and name on standard error and the status ExitDevice.
    if (r && r->isException()) {
        err_ << "kvtio-cli: exception " << r->byte2() << " (" << ModbusExceptionName(r->byte2()) << ")" << Qt::endl;
        co_return ExitDevice;
    }
    co_return ExitOk;
}

int Runner::usage(const QString& message) {
    lastUsage_ = message;
    err_ << "kvtio-cli: " << message << Qt::endl;
    return ExitUsage;
}

TTask<int> Runner::awaitRequests(QList<TModbusRequest*> requests) {
    // For example three requests with two answered return at least ExitDevice, even if finish
    // counted no failure kind.
    const int answered = co_await AwaitRequests(requests);
    const int status = finish();
    co_return answered == requests.size() ? status : std::max(status, int(ExitDevice));
}

TTask<int> Runner::write() {
    QList<TModbusRequest*> requests;
    QList<QString> names;
    // The requests were encoded by precheck; queuing stops at the first one the link refuses.
    for (const auto& [row, request] : writeRequests_) {
        TModbusRequest* r = QueueWrite(session_, request);
        if (!r) {
            err_ << "kvtio-cli: " << tr2("the link does not take a write", "链路不能写入") << Qt::endl;
            co_return ExitDevice;
        }
        requests << r;
        names << row;
    }
    QList<TRequestOutcome> outcomes;
    // Context object for the hooks below, so they are disconnected when write returns.
    QObject hooks;
    for (int i = 0; i < requests.size(); ++i) {
        TModbusRequest* r = requests[i];
        // Copied for the hook, which runs after this loop is over.
        const auto written = writeRequests_[i];
        QObject::connect(r, &TModbusRequest::finished, &hooks, [this, &outcomes, r, written] {
            outcomes << r->outcome();
            // Only answered writes are kept for a job's read-back.
            if (r->outcome() == TRequestOutcome::Answered) written_.append(written);
        });
    }
    const int status = co_await awaitRequests(requests);
    // Pairs each recorded outcome with a row name by position and stops at the shorter list.
    for (int i = 0; i < outcomes.size() && i < names.size(); ++i)
        out_ << names[i] << '\t' << (outcomes[i] == TRequestOutcome::Answered ? "ok" : "failed") << '\n';
    out_.flush();
    co_return status;
}

TTask<int> Runner::maintenance(TMaintCmd cmd) {
    // Without --time the clock is the computer's at the moment of sending.
    const QDateTime when = clock_.isValid() ? clock_ : QDateTime::currentDateTime();
    // Comma expression: the clock value and the timer are set together, just before the request is
    // queued.
    if (cmd == TMaintCmd::SyncClock) clockSet_ = when, clockSetAt_.start();
    TModbusRequest* r = WriteMaintenance(session_, cmd, when);
    if (!r) co_return ExitDevice;
    co_return co_await awaitRequests(QList<TModbusRequest*>() << r);
}

TTask<int> Runner::readReport() {
    const QList<TModbusRequest*> reads = ReadReportBlocks(session_);
    // -1 tells report() that not a single request could be queued, apart from a read that failed.
    if (reads.isEmpty()) co_return -1;
    co_return co_await awaitRequests(reads);
}

TTask<int> Runner::report() {
    const int type = session_.productType();
    const int read = co_await readReport();
    if (read < 0) co_return ExitDevice;
    // Without arguments report only reads and prints; the status of the read is returned as it is.
    if (o_.args.isEmpty()) {
        QJsonObject json;
        printReport(json, false);
        if (o_.json) out_ << QJsonDocument(json[QStringLiteral("report")].toObject()).toJson(QJsonDocument::Indented);
        out_.flush();
        co_return read;
    }
    // The settings start from what the module holds now (17 and 19 write all
    // channel enables in one word): nothing is written without it.
    if (read != ExitOk) co_return ExitDevice;
    // The read's outcomes are already in its status; clearing them lets finish judge only the
    // writes.
    outcomes_.clear();
    // The settings are encoded on top of the state just read, so unchanged enables that share a
    // word are written back as they are.
    const TReportState current = ReportStateFromBlocks(type, sensors_, reports_);
    TReportBatch batch;
    const QList<TModbusRequest*> writes = WriteReportSettings(session_, o_.args, current, &batch);
    // An encoding error is told as a usage error, in the language of the run.
    if (!batch.Error.isEmpty()) co_return usage(localWarning(batch.Error));
    // Fewer queued requests than encoded ones means the link refused some, so nothing is awaited.
    if (writes.size() != batch.Requests.size()) co_return ExitDevice;
    const int status = co_await awaitRequests(writes);
    // Kept for the read-back only when every write was answered.
    if (status == ExitOk)
        for (const TRtuRequest& w : batch.Requests) written_.append({QStringLiteral("report"), w});
    co_return status;
}

TTask<int> Runner::logic() {
    if (o_.args.isEmpty()) {
        const QList<TModbusRequest*> reads = ReadLogicBlocks(session_);
        // An empty list means no read could be queued.
        if (reads.isEmpty()) co_return ExitDevice;
        const int status = co_await awaitRequests(reads);
        QJsonObject json;
        printLogic(json, false);
        if (o_.json) out_ << QJsonDocument(json[QStringLiteral("logic")].toArray()).toJson(QJsonDocument::Indented);
        out_.flush();
        co_return status;
    }
    TModbusRequest* r = QueueWrite(session_, logicRequest_);
    if (!r) co_return ExitDevice;
    const int status = co_await awaitRequests(QList<TModbusRequest*>() << r);
    // Named after the first argument for the job's report, for example "logic 3".
    if (status == ExitOk) written_.append({QStringLiteral("logic ") + o_.args.value(0), logicRequest_});
    co_return status;
}

void printDifferences(QTextStream& out, const QList<TConfigDifference>& diffs, const char* leftName,
                      const char* rightName) {
    // An empty value shows as "(none)", so a side that lacks a value is still visible.
    auto shown = [](const QString& v) { return v.isEmpty() ? QStringLiteral("(none)") : v; };
    for (const TConfigDifference& d : diffs)
        out << "  " << SectionWord(d.Part) << '\t'
            << (d.Part == TConfigDifference::Section::Row ? RowIdOf(d.Key) : d.Key) << '\t' << leftName << ' ' << shown(d.Left) << '\t'
            << rightName << ' ' << shown(d.Right) << '\n';
}

TTask<int> Runner::saveConfig() {
    // The label is "HOST:PORT" on the network and "id N" on a serial line.
    const TConfigRead r = co_await ReadConfiguration(session_, o_.includeSecrets);
    const QString label = o_.serialPath.isEmpty() ? QStringLiteral("%1:%2").arg(o_.tcpHost).arg(o_.tcpPort)
                                                  : QStringLiteral("id %1").arg(devId_);
    QString fileName = o_.file;
    if (!saveDir_.isEmpty()) {
        // One file a module, by the MAC it tells, else by its address.
        QString base = r.Config.Identity.value(QStringLiteral("mac")).toString();
        base.remove(QLatin1Char(':'));
        base.remove(QLatin1Char('-'));
        if (base.isEmpty()) base = saveName_;
        fileName = QDir(saveDir_).filePath(base + QStringLiteral(".json"));
    }
    // finish tells which requests failed; nothing is written, and the line says so in the module's
    // result line.
    if (!r.Answered) {
        finish();
        out_ << label << "\tno-answer\t" << tr2("nothing saved", "未保存") << '\n';
        out_.flush();
        co_return ExitDevice;
    }
    QString why;
    if (!SaveConfigFile(fileName, r.Config, &why)) {
        err_ << "kvtio-cli: " << why << Qt::endl;
        // Kept as the job's reason, so the report names the save failure.
        lastUsage_ = why;
        co_return ExitDevice;
    }
    out_ << label << "\tsaved\t" << fileName << '\n';
    // The identity read with the configuration fills the job's report line.
    job_.Mac = MacText(r.Config.Identity.value(QStringLiteral("mac")).toString());
    job_.Firmware = r.Config.Identity.value(QStringLiteral("softwareVersion")).toString();
    job_.Hardware = r.Config.Identity.value(QStringLiteral("hardwareVersion")).toString();
    job_.Changed << fileName;
    out_.flush();
    co_return ExitOk;
}

TTask<int> Runner::inventory() {
    const TModuleIdentity got = co_await ReadModuleIdentity(session_, devId_);
    // Requested 0 means nothing could be queued; nothing is printed then.
    if (got.Requested == 0) co_return ExitDevice;
    // An incomplete identity is printed all the same, but with at least ExitDevice.
    const int status = got.complete() ? finish() : std::max(finish(), int(ExitDevice));
    QJsonObject id;
    id[QStringLiteral("target")] = o_.serialPath.isEmpty() ? QStringLiteral("%1:%2").arg(o_.tcpHost).arg(o_.tcpPort)
                                                             : QStringLiteral("%1 id %2").arg(o_.serialPath).arg(devId_);
    id[QStringLiteral("id")] = devId_;
    id[QStringLiteral("model")] = ProductName(session_.productType());
    // Empty values are left out of the object, so JSON carries only what the module told.
    auto put = [&id](const char* key, const QString& v) {
        if (!v.isEmpty()) id[QLatin1String(key)] = v;
    };
    put("device-name", got.Name);
    put("software-version", got.Firmware);
    put("hardware-version", got.Hardware);
    put("mac", got.Mac);
    put("clock", got.Clock);
    if (got.ModuleAddress >= 0) id[QStringLiteral("module-address")] = got.ModuleAddress;
    // Taken back from the object, so a field left out becomes an empty string.
    job_.Name = id.value(QStringLiteral("device-name")).toString();
    job_.Firmware = id.value(QStringLiteral("software-version")).toString();
    job_.Hardware = id.value(QStringLiteral("hardware-version")).toString();
    job_.Mac = MacText(id.value(QStringLiteral("mac")).toString());
    job_.Clock = id.value(QStringLiteral("clock")).toString();
    if (o_.json) {
        out_ << QJsonDocument(id).toJson(QJsonDocument::Compact) << '\n';
    } else {
        QStringList fields;
        for (const char* key : {"target", "device-name", "model", "software-version", "hardware-version", "mac",
                                "module-address", "clock"})
            fields << id.value(QLatin1String(key)).toVariant().toString();
        out_ << fields.join(QLatin1Char('\t')) << '\n';
    }
    out_.flush();
    co_return status;
}

TTask<int> Runner::poll() {
    const bool recording = o_.command == Command::Record;
    const QList<TIoColumn> columns = IoColumns(*session_.registerMap(), session_.ioLayout());
    const QString header = IoCsvHeader(columns);
    std::optional<TRecordFile> file;
    // An empty --split means the record file is not split.
    if (recording) file.emplace(o_.file, o_.split.isEmpty() ? TRecordSplit{} : *TRecordSplit::parse(o_.split));
    // watch --csv prints the header once at the start; record writes its own header.
    if (!recording && o_.csv) {
        out_ << header << '\n';
        out_.flush();
    }
    TStopSignals stop;
    bool stopped = false;
    // The flag ends the loop, and pause wakes early on the same signal.
    QObject::connect(&stop, &TStopSignals::stopRequested, &stop, [&stopped] { stopped = true; });
    // Without --interval-ms the IO is polled once a second.
    const int interval = o_.intervalMs > 0 ? o_.intervalMs : 1000;
    QElapsedTimer since;
    since.start();
    int backoff = 1000;
    qint64 polls = 0;
    // A --count or --duration of 0 sets no limit; for example --count 5 stops after the fifth
    // poll, lost rounds included.
    auto more = [&] {
        return !stopped && (o_.count == 0 || polls < o_.count) && (o_.durationMs == 0 || since.elapsed() < o_.durationMs);
    };
    // The rest of an interval, or a back-off, cut short by a stop signal.
    auto pause = [&](qint64 ms) -> TTask<> {
        // Waits for the stop signal for at most ms; a round that took the whole interval or longer
        // gives ms ≤ 0 and no wait.
        if (ms > 0 && !stopped) co_await Signal(&stop, &TStopSignals::stopRequested, int(ms));
    };
    while (more()) {
        QElapsedTimer round;
        round.start();
        const QDateTime now = QDateTime::currentDateTime();
        QString status;
        QStringList values;
        // A lost link is noted without queuing anything.
        const bool up = o_.serialPath.isEmpty() ? session_.link()->tcpActive() : session_.link()->serialOpen();
        if (!up) {
            status = QStringLiteral("lost");
        } else {
            // Cleared each round so the status judges this poll only.
            outcomes_.clear();
            if (!session_.reader()->readIo()) {
                err_ << "kvtio-cli: this model has no IO blocks" << Qt::endl;
                co_return ExitDevice;
            }
            co_await waitDrained();
            // Checked again after the round, since the link may have dropped during it.
            const bool linkUp = o_.serialPath.isEmpty() ? session_.link()->tcpActive() : session_.link()->serialOpen();
            status = IoPollStatus(outcomes_, linkUp);
        }
        ++polls;
        // Only the values of an answered poll are shown: never old ones.
        values = status == QLatin1String("ok") ? IoValues(*session_.state(), columns) : QStringList(columns.size(), QString());
        if (recording) {
            // A failed write to the record file ends record with ExitDevice.
            if (!file->write(now, IoCsvRow(now, values, status), header)) {
                err_ << "kvtio-cli: " << tr2("cannot write %1", "无法写入 %1").arg(file->error()) << Qt::endl;
                co_return ExitDevice;
            }
        } else if (o_.csv) {
            out_ << IoCsvRow(now, values, status) << '\n';
        } else if (o_.json) {
            QJsonObject line;
            line[QStringLiteral("time")] = IsoTimeWithOffset(now);
            line[QStringLiteral("status")] = status;
            // Empty values become null, unitless columns become booleans from "1", and the others
            // become numbers.
            for (int i = 0; i < columns.size(); ++i) {
                const TIoColumn& c = columns[i];
                if (values[i].isEmpty()) line[c.Id] = QJsonValue();
                else if (c.Unit.isEmpty()) line[c.Id] = values[i] == QLatin1String("1");
                else line[c.Id] = values[i].toDouble();
            }
            out_ << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        } else if (status == QLatin1String("ok")) {
            QString di, dout;
            QStringList analog;
            for (int i = 0; i < columns.size(); ++i) {
                const TIoColumn& c = columns[i];
                // DI and DO states are joined into one string each, such as "1010", and analog
                // readings become "id value unit".
                if (c.Key.Kind == TIoKind::Lamp) di += values[i];
                else if (c.Key.Kind == TIoKind::Switch) dout += values[i];
                else analog << QStringLiteral("%1 %2 %3").arg(c.Id, values[i], c.Unit);
            }
            QStringList parts{IsoTimeWithOffset(now)};
            if (!di.isEmpty()) parts << QStringLiteral("DI ") + di;
            if (!dout.isEmpty()) parts << QStringLiteral("DO ") + dout;
            parts << analog;
            out_ << parts.join(QStringLiteral("  ")) << '\n';
        } else {
            // A round that was not ok prints its status with a short reason instead of values.
            out_ << IsoTimeWithOffset(now) << "  " << status << ": "
                 << (status == QLatin1String("lost") ? tr2("the link is lost", "链路已断开")
                     : status == QLatin1String("exception") ? tr2("the module answered with an error", "模块应答异常")
                                                            : tr2("no answer (数据超时)", "数据超时"))
                 << '\n';
        }
        out_.flush();
        // After a lost round the link is reopened after 1, 2, 4, 8, 16 and then 30 s at most.
        if (status == QLatin1String("lost")) {
            // The link is opened again after a growing pause.
            if (!more()) break;
            // The pause is told in whole seconds.
            err_ << "kvtio-cli: " << tr2("the link is lost; trying again in %1 s", "链路已断开，%1 秒后重试").arg(backoff / 1000)
                 << Qt::endl;
            co_await pause(backoff);
            backoff = std::min(backoff * 2, 30000);
            // A failed reopen is only noticed by the next round, which finds the link still down.
            if (!stopped) co_await openLink();
            continue;
        }
        // Any round with a live link resets the back-off.
        backoff = 1000;
        // Paced from the start of the round, so a 300 ms round with a 1000 ms interval waits 700
        // ms.
        if (more()) co_await pause(interval - round.elapsed());
    }
    // The loop ends with ExitOk even when some rounds failed; those show in the output.
    co_return ExitOk;
}

void Runner::noteJob(TJobOutcome outcome, const QString& reason) {
    job_.Outcome = outcome;
    job_.Reason = reason;
    // The model name is set only when prepare built a register map.
    if (session_.registerMap()) job_.ModelName = ProductName(session_.productType());
    // An unreachable module gives no name; otherwise the device-name row, if read, names it.
    if (outcome != TJobOutcome::Unreachable)
        if (const QString name = session_.state()->rowValue(QStringLiteral("device-name")); !name.isEmpty()) job_.Name = name;
}

TTask<int> Runner::runConfig(const TConfigFile& file, QString label) {
    // Reset so a retried module does not keep the last attempt's result.
    job_ = TJobResult();
    // runConfig skips precheck; a failed set-up is a line without a link.
    if (!co_await setUp()) {
        out_ << label << "\tno-answer\t" << tr2("no link", "无连接") << '\n';
        out_.flush();
        noteJob(TJobOutcome::Unreachable, QStringLiteral("no link"));
        co_return ExitDevice;
    }
    TRestoreOptions opt;
    opt.WithIdentity = o_.withIdentity;
    opt.WithSecrets = o_.includeSecrets;
    // diff reads the module's configuration and compares it with the file; nothing is written.
    if (o_.command == Command::Diff) {
        const TConfigRead now = co_await ReadConfiguration(session_, o_.includeSecrets);
        if (!now.Answered) {
            finish();
            out_ << label << "\tno-answer\t" << now.Failed << tr2(" request(s) not answered", " 个请求未应答") << '\n';
            out_.flush();
            noteJob(refusedOrSilent(), QStringLiteral("%1 request(s) not answered").arg(now.Failed));
            co_return ExitDevice;
        }
        // The comparison follows the same identity and secrets choices as a restore.
        const QList<TConfigDifference> diffs = CompareConfigs(file, now.Config, RestoreCompareOptions(opt));
        noteJob(TJobOutcome::Ok, diffs.isEmpty() ? QStringLiteral("identical") : QStringLiteral("differs: %1 difference(s)").arg(diffs.size()));
        out_ << label << '\t' << (diffs.isEmpty() ? "identical" : "differs") << '\t' << diffs.size()
             << tr2(" difference(s)", " 处不同") << '\n';
        printDifferences(out_, diffs, "file", "module");
        out_.flush();
        // Any difference gives ExitDevice, so scripts can test whether module and file agree.
        co_return diffs.isEmpty() ? ExitOk : ExitDevice;
    }
    // Set only for restore, after diff has returned.
    opt.DryRun = o_.dryRun;
    const TRestoreResult r = co_await RestoreConfiguration(session_, file, opt);
    // One result line: label, status word, then a detail in the language of the run.
    out_ << label << '\t' << RestoreStatusWord(r.Status) << '\t';
    switch (r.Status) {
        case TRestoreStatus::Identical: out_ << tr2("nothing to write", "无需写入"); break;
        case TRestoreStatus::Restored:
            out_ << r.Written << tr2(" write(s), every value read back", " 次写入，读回全部一致");
            break;
        case TRestoreStatus::WouldWrite:
            out_ << r.Differences.size() << tr2(" difference(s) would be written", " 处不同将被写入");
            break;
        case TRestoreStatus::NotLanded:
            out_ << r.Remaining.size() << tr2(" value(s) did not land", " 个值未生效");
            break;
        case TRestoreStatus::Refused: out_ << tr2("nothing written", "未写入"); break;
        case TRestoreStatus::NoAnswer: out_ << tr2("the module did not answer", "模块无应答"); break;
    }
    out_ << '\n';
    if (r.Status == TRestoreStatus::Refused)
        for (const QString& why : r.Reasons) out_ << "  " << localWarning(why) << '\n';
    if (r.Status == TRestoreStatus::WouldWrite) printDifferences(out_, r.Differences, "file", "module");
    if (r.Status == TRestoreStatus::NotLanded) printDifferences(out_, r.Remaining, "file", "module");
    out_.flush();
    // finish is called only for no answer, to tell which requests failed.
    if (r.Status == TRestoreStatus::NoAnswer) finish();
    switch (r.Status) {
        case TRestoreStatus::Identical: noteJob(TJobOutcome::Ok, QStringLiteral("nothing to write")); break;
        case TRestoreStatus::Restored:
            noteJob(TJobOutcome::Ok, QStringLiteral("%1 write(s), every value read back").arg(r.Written));
            for (const TConfigDifference& d : r.Differences)
                job_.Changed << (d.Part == TConfigDifference::Section::Row ? RowIdOf(d.Key)
                                                                          : SectionWord(d.Part) + QLatin1Char(' ') + d.Key);
            break;
        case TRestoreStatus::WouldWrite:
            noteJob(TJobOutcome::Ok, QStringLiteral("dry run: %1 difference(s) would be written").arg(r.Differences.size()));
            break;
        case TRestoreStatus::NotLanded:
            noteJob(TJobOutcome::Failed, QStringLiteral("%1 value(s) did not land").arg(r.Remaining.size()));
            break;
        case TRestoreStatus::Refused: noteJob(TJobOutcome::Refused, r.Reasons.join(QStringLiteral("; "))); break;
        case TRestoreStatus::NoAnswer:
            // Exception replies count as the module refusing; otherwise it did not answer.
            noteJob(refusedOrSilent(), outcomes_.value(TRequestOutcome::Exception) > 0
                                           ? QStringLiteral("the module refused %1 request(s)").arg(outcomes_.value(TRequestOutcome::Exception))
                                           : QStringLiteral("the module did not answer"));
            break;
    }
    // Refused gives ExitUsage; a dry run with differences, values that did not land and no answer
    // give ExitDevice.
    switch (r.Status) {
        case TRestoreStatus::Identical:
        case TRestoreStatus::Restored: co_return ExitOk;
        case TRestoreStatus::Refused: co_return ExitUsage;
        default: co_return ExitDevice;
    }
}

int Runner::precheck() {
    // The model from prepare; precheck needs the register map but no link.
    const int type = session_.productType();
    // Cut to one byte, the width the encoders take.
    const uint8_t id = uint8_t(devId_);
    switch (o_.command) {
        case Command::Do: {
            const int tag = o_.doChannel;
            const TIoLayout& layout = session_.ioLayout();
            // Refused when the model has no DO template, the channel is above the layout's count,
            // or the layout disables it.
            if (!session_.registerMap()->doTemplate() || tag > layout.Channels || layout.disabled(TIoKey::output(tag)))
                return usage(tr2("%1 has no output DO-%2", "%1 没有输出 DO-%2").arg(ProductName(type)).arg(tag));
            break;
        }
        case Command::Write: {
            const TRegisterMap* map = session_.registerMap();
            // Each argument is checked in turn; the first bad one ends the command before the link
            // is opened, so nothing is sent.
            for (const QString& arg : o_.args) {
                const std::optional<TRowAssignment> a = ParseRowAssignment(arg);
                if (!a) return usage(tr2("'%1' is not ROW=V[,V...]", "“%1”不是 ROW=V[,V...]").arg(arg));
                // A row by its id, or by the grid's name that older scripts use.
                const QString name = ResolveRowName(*map, a->Row);
                const TDataBind* tpl = name.isEmpty() ? nullptr : map->rowTemplate(name);
                if (!tpl || !tpl->Row)
                    return usage(tr2("%1 has no row %2 (write --help lists them)", "%1 没有参数行 %2（write --help 列出参数行）")
                                     .arg(ProductName(type), a->Row));
                // More values than editors are refused here; too few are caught by the encoder as
                // Ignored.
                if (a->Values.size() > tpl->Row->EditorCount)
                    return usage(tr2("%1 takes %2 value(s)", "%1 需要 %2 个值").arg(a->Row).arg(tpl->Row->EditorCount));
                // A choice by its word ("rs485-mode=slave") as well as by its number.
                QStringList values = a->Values;
                // Choice words are mapped only for rows with a single editor.
                if (tpl->Row->EditorCount == 1 && !values.isEmpty())
                    values[0] = ChoiceValueOf(type, name, values[0]);
                const TEncoded e = encodeGridWrite(*tpl, id, EditorValuesOf(values), 0);
                switch (e.Status) {
                    // Kept under the row id, which the write's output and the read-back name it
                    // by.
                    case TEncodeStatus::Ready: writeRequests_.append({RowIdOf(name), e.Request}); break;
                    case TEncodeStatus::Refused:
                        return usage(a->Row + QStringLiteral(": ") +
                                     (e.Warning.isEmpty() ? tr2("value refused", "数值被拒绝") : localWarning(e.Warning)));
                    case TEncodeStatus::Ignored:
                        return usage(tr2("%1 needs a value for each of its %2 editor(s)", "%1 的 %2 个编辑框都需要值")
                                         .arg(a->Row)
                                         .arg(tpl->Row->EditorCount));
                    case TEncodeStatus::NoRule:
                        return usage(tr2("%1 is not written from the grid", "%1 不能写入").arg(a->Row));
                }
            }
            break;
        }
        case Command::Restart:
        case Command::RestoreDefaults:
        case Command::FactoryReset:
        case Command::SyncClock: {
            // Maps the command to the maintenance action whose availability is checked.
            const TMaintCmd cmd = o_.command == Command::Restart           ? TMaintCmd::Restart
                                  : o_.command == Command::RestoreDefaults ? TMaintCmd::RestoreDefaults
                                  : o_.command == Command::FactoryReset    ? TMaintCmd::FactoryReset
                                                                           : TMaintCmd::SyncClock;
            if (!MaintenanceShown(cmd, type))
                return usage(tr2("%1 does not offer this command", "%1 没有此功能").arg(ProductName(type)));
            // --time is parsed for each of these commands, and maintenance sends it with whichever
            // one runs.
            if (!o_.clockText.isEmpty()) {
                const std::optional<QDateTime> t = ParseClockText(o_.clockText);
                if (!t) return usage(tr2("--time needs \"YYYY-MM-DD hh:mm:ss\"", "--time 需要 \"YYYY-MM-DD hh:mm:ss\""));
                clock_ = *t;
            }
            break;
        }
        case Command::Report: {
            if (!HasReport(type)) return usage(tr2("%1 has no report settings", "%1 没有主动上报参数").arg(ProductName(type)));
            // The module's current enables only change the words written, never
            // whether a setting is accepted.
            const TReportBatch b = encodeReportSettings(type, sensors_, id, o_.args, TReportState{});
            if (!b.Error.isEmpty()) return usage(localWarning(b.Error));
            break;
        }
        case Command::Logic: {
            if (!HasLogic(type))
                return usage(tr2("%1 has no logic instructions", "%1 没有条件逻辑指令").arg(ProductName(type)));
            // Without arguments logic only reads, so nothing is encoded.
            if (o_.args.isEmpty()) break;
            const TLogicCommand c = encodeLogicCommand(type, id, o_.args);
            if (!c.Error.isEmpty()) return usage(localWarning(c.Error));
            logicRequest_ = c.Request;
            break;
        }
        default: break;
    }
    // -1 means every check passed; any other value is the exit status to return.
    return -1;
}

TTask<int> Runner::run() {
    // The order matters: precheck needs the model from prepare, and no link is opened for bad
    // input.
    if (!prepare()) co_return ExitDevice;
    if (const int bad = precheck(); bad >= 0) co_return bad;
    if (!co_await openLink()) {
        // Statistics are printed even when the link never opened.
        printStats();
        co_return ExitDevice;
    }
    const int status = co_await command();
    printStats();
    co_return status;
}

void Runner::printStats() {
    // Nothing is printed without --stats.
    if (!o_.stats) return;
    if (o_.json) {
        QJsonObject o;
        o[QStringLiteral("stats")] = stats_.json();
        err_ << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::endl;
        return;
    }
    // Each text line is prefixed so it can be told apart from other output on standard error.
    for (const QString& line : stats_.lines()) err_ << "kvtio-cli: stats: " << line << '\n';
    err_.flush();
}

TTask<int> Runner::runJob() {
    job_ = TJobResult();
    asJob_ = true;
    // An unknown model is refused with ExitUsage and sends nothing.
    if (!prepare()) {
        noteJob(TJobOutcome::Refused, QStringLiteral("unknown model"));
        co_return ExitUsage;
    }
    if (const int bad = precheck(); bad >= 0) {
        noteJob(TJobOutcome::Refused, lastUsage_);
        co_return bad;
    }
    if (!co_await openLink()) {
        noteJob(TJobOutcome::Unreachable, QStringLiteral("no link"));
        co_return ExitDevice;
    }
    const int status = co_await command();
    // Tallied after the command, before read-back and clock check add requests of their own.
    const int answered = outcomes_.value(TRequestOutcome::Answered);
    const int exceptions = outcomes_.value(TRequestOutcome::Exception);
    const int silent = outcomes_.value(TRequestOutcome::TimedOut) + outcomes_.value(TRequestOutcome::LinkLost) +
                       outcomes_.value(TRequestOutcome::Cancelled);
    // Taken before later steps, so a usage message from the command is the reason for a refusal.
    QString why = lastUsage_;
    // Only a command that succeeded and wrote something is read back.
    if (status == ExitOk && !written_.isEmpty()) {
        // What changes something is read back.
        const QStringList off = co_await readBack(written_);
        for (const auto& [what, request] : written_)
            if (!job_.Changed.contains(what)) job_.Changed << what;
        if (!off.isEmpty()) {
            noteJob(TJobOutcome::Failed, QStringLiteral("did not land: ") + off.join(QStringLiteral("; ")));
            out_ << tr2("read back: ", "读回：") << off.join(QStringLiteral("; ")) << '\n';
            out_.flush();
            co_return ExitDevice;
        }
    }
    // sync-clock has no registers to read back; the module's clock is read instead.
    if (status == ExitOk && o_.command == Command::SyncClock) {
        // The clock read back runs within a few seconds of the time set.
        const TClockCheck check = co_await CheckModuleClock(session_, devId_, clockSet_, clockSetAt_);
        // finish is called only when the check queued requests, to tell which of them failed.
        if (check.Queued) finish();
        if (check.HasClock) {
            const QString reads = check.Reads;
            if (!check.ok()) {
                noteJob(TJobOutcome::Failed, QStringLiteral("the clock reads %1 after setting %2")
                                                 .arg(reads.isEmpty() ? QStringLiteral("nothing") : reads,
                                                      clockSet_.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
                out_ << tr2("read back: ", "读回：") << job_.Reason << '\n';
                out_.flush();
                co_return ExitDevice;
            }
            job_.Clock = reads;
            job_.Changed << QStringLiteral("clock");
            noteJob(TJobOutcome::Ok, QStringLiteral("the clock reads %1").arg(reads));
            co_return status;
        }
    }
    // Checked in order: success, usage error, exception replies, nothing answered, some
    // unanswered, then the last reason or "failed".
    if (status == ExitOk) noteJob(TJobOutcome::Ok, written_.isEmpty() ? QString() : QStringLiteral("every value read back"));
    else if (status == ExitUsage) noteJob(TJobOutcome::Refused, why);
    else if (exceptions > 0) noteJob(TJobOutcome::Refused, QStringLiteral("%1 error repl(ies)").arg(exceptions));
    else if (answered == 0 && silent > 0) noteJob(TJobOutcome::Unreachable, QStringLiteral("the module did not answer"));
    else if (silent > 0) noteJob(TJobOutcome::Failed, QStringLiteral("%1 request(s) not answered").arg(silent));
    else noteJob(TJobOutcome::Failed, why.isEmpty() ? QStringLiteral("failed") : why);
    co_return status;
}

TTask<QStringList> Runner::readBack(const QList<QPair<QString, TRtuRequest>>& writes) {
    // Collects one entry per write that did not read back as written.
    QStringList off;
    const TRegisterMap* map = session_.registerMap();
    const TDataBind* address = map ? map->rowTemplate(QStringLiteral("modbus-address")) : nullptr;
    for (const auto& [what, w] : writes) {
        // Only register writes are read back; coil writes and commands are skipped.
        if (w.Function != TModbusFunction::WriteMultipleRegisters && w.Function != TModbusFunction::WriteSingleRegister)
            continue;
        // A write whose range covers the modbus-address register is skipped: 3 values from 100
        // cover 100 to 102, so an address row at 101 is skipped.
        if (address && w.Address <= address->StartAddr && address->StartAddr < w.Address + w.Values.size()) continue;
        // Reads the same registers and count that the write set.
        const TRtuRequest read = TRtuRequest::read(TModbusFunction::ReadHoldingRegisters, w.DevId, w.Address,
                                                   uint16_t(w.Values.size()));
        TModbusRequest* r = session_.master()->submit(read, read.Count, true, true, {});
        // A read that cannot be queued is skipped without a note.
        if (!r) continue;
        QVector<uint16_t> got;
        bool answered = false;
        {
            // The hook lives only in this block, so its connection ends before the next write.
            QObject hook;
            // Armed before the finished check, so an ending in between is not missed.
            auto ended = Signal(r, &TModbusRequest::finished);
            QObject::connect(r, &TModbusRequest::finished, &hook, [&, r] {
                answered = r->outcome() == TRequestOutcome::Answered;
                if (answered) got = WordsFromBytes(r->value());
            });
            if (!r->isFinished()) co_await ended;
        }
        if (!answered) {
            off << QStringLiteral("%1: not read back").arg(what);
            continue;
        }
        // The words are compared in order; both sides are shown as four hex digits, 5 becoming
        // "0005".
        if (got != w.Values) {
            QStringList a, b;
            for (uint16_t v : w.Values) a << QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
            for (uint16_t v : got) b << QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
            off << QStringLiteral("%1: wrote %2, reads %3").arg(what, a.join(QLatin1Char(' ')), b.join(QLatin1Char(' ')));
        }
    }
    co_return off;
}

TTask<int> Runner::command() {
    // Commands handled outside the Runner end in ExitUsage here.
    switch (o_.command) {
        case Command::Read: co_return co_await read();
        case Command::Io: co_return co_await io();
        case Command::Do: co_return co_await switchOutput();
        case Command::Scan: co_return co_await scan();
        case Command::Raw: co_return co_await raw();
        case Command::Write: co_return co_await write();
        case Command::Restart: co_return co_await maintenance(TMaintCmd::Restart);
        case Command::RestoreDefaults: co_return co_await maintenance(TMaintCmd::RestoreDefaults);
        case Command::FactoryReset: co_return co_await maintenance(TMaintCmd::FactoryReset);
        case Command::SyncClock: co_return co_await maintenance(TMaintCmd::SyncClock);
        case Command::Report: co_return co_await report();
        case Command::Logic: co_return co_await logic();
        case Command::Save: co_return co_await saveConfig();
        case Command::Inventory: co_return co_await inventory();
        case Command::Watch:
        case Command::Record: co_return co_await poll();
        default: co_return ExitUsage;
    }
}

// ---- commands without a Modbus session ------------------------------------------

// The UDP exchange of a search with the options' word and port.
void setUpSearch(TUdpTrx& trx, TrUdpTrxParam& param, MemoryLogPane& pane, const CliOptions& o) {
    // The search listens on the same port it sends to.
    trx.CreatLogCtrl(&pane);
    param._sSearchWord = o.searchWord;
    param._iSearchPort = o.searchPort;
    param._iBindPort = o.searchPort;
    trx.SetTrxParam(&param);
}

TTask<int> search(const CliOptions& o, QTextStream& out, QTextStream& err) {
    MemoryLogPane pane(o.verbose ? stderr : nullptr);
    TUdpTrx trx;
    TrUdpTrxParam param;
    setUpSearch(trx, param, pane, o);
    QList<TDevice*> found;
    // Each device is kept as it is found during the wait.
    trx.RegisterOnNewDev([&found](TDevice* d) { found << d; });
    // When the port cannot be opened the search log is printed to explain why.
    if (!trx.SetIsActive(true)) {
        err << "kvtio-cli: " << tr2("cannot open the search port %1", "无法打开搜索端口 %1").arg(o.searchPort) << Qt::endl;
        for (const QString& line : pane.lines()) err << line << '\n';
        err.flush();
        co_return ExitDevice;
    }
    // Waits --wait-ms for answers.
    co_await trx.SearchAndWait(o.replyWaitMs);
    QJsonArray list;
    for (const TDevice* d : found) {
        if (o.json) {
            QJsonObject j;
            j[QStringLiteral("ip")] = d->DsIp;
            j[QStringLiteral("mac")] = d->DsMac;
            j[QStringLiteral("name")] = d->DsName;
            // The id field carries DsVer as the device reports it.
            j[QStringLiteral("id")] = d->DsVer;
            j[QStringLiteral("local_ip")] = d->BindIP;
            list.append(j);
        } else {
            out << d->DsIp << '\t' << d->DsMac << '\t' << d->DsName << '\t' << d->DsVer << '\n';
        }
    }
    if (o.json) out << QJsonDocument(list).toJson(QJsonDocument::Indented);
    out.flush();
    // The count goes to standard error so that standard output stays a plain list.
    err << tr2("%1 module(s) found", "找到 %1 个模块").arg(found.size()) << Qt::endl;
    trx.SetIsActive(false);
    // Finding no module still ends with ExitOk.
    co_return ExitOk;
}

TTask<int> fwSerial(const CliOptions& o, QTextStream& err) {
    TSerialUpgradeOptions opt;
    opt.port = o.serialPath;
    opt.baud = o.baud;
    opt.file = o.file;
    opt.prompt = !o.noPrompt;
    // --wait-s is given in seconds, and the job takes milliseconds.
    opt.loaderWaitMs = o.waitS * 1000;
    const QFileInfo fi(o.file);
    // The firmware file is checked before the serial port is touched.
    if (!fi.isFile() || !fi.isReadable()) {
        err << "kvtio-cli: " << tr2("cannot read the firmware file %1", "无法读取固件文件 %1").arg(o.file) << Qt::endl;
        co_return ExitUsage;
    }
    TSerialUpgradeJob job(opt);
    // The progress bar is drawn only when standard error is a terminal.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int lastDecile = -1;
    bool barShown = false;
    QObject::connect(&job, &TSerialUpgradeJob::logLine, [&](const QString& line) {
        // A log line first ends a bar drawn on the current line, so the two do not share it.
        if (barShown) err << '\n';
        barShown = false;
        err << line.trimmed() << Qt::endl;
    });
    QObject::connect(&job, &TSerialUpgradeJob::progressChanged, [&](int percent) {
        if (terminal) {
            // Forty characters wide: 55 % gives 22 '#' and 18 spaces.
            const int n = percent * 40 / 100;
            err << '\r' << '[' << QString(n, QLatin1Char('#')) << QString(40 - n, QLatin1Char(' ')) << "] " << percent << " %";
            err.flush();
            barShown = true;
        } else if (percent / 10 > lastDecile) {
            lastDecile = percent / 10;
            err << tr2("progress %1 %", "进度 %1 %").arg(lastDecile * 10) << Qt::endl;
        }
    });
    QObject::connect(&job, &TSerialUpgradeJob::transferStarted, [&] {
        err << tr2("the loader answered; sending the firmware", "加载程序已应答，正在发送固件") << Qt::endl;
    });
    if (opt.prompt)
        err << tr2("Hold the module's reload key and power it up again; \"H\" goes out every 3 s.",
                   "请按住模块的 Reload 键并重新上电；每 3 秒发送一次 \"H\"。")
            << Qt::endl;
    // Armed before start so an immediate end is not missed.
    auto over = Signal(&job, &TSerialUpgradeJob::finished);
    job.start();
    co_await over;
    if (barShown) err << '\n';
    err << (job.result() == TUpgradeResult::Success ? tr2("upgrade done", "升级成功") : tr2("upgrade failed", "升级失败"));
    if (!job.message().isEmpty()) err << ": " << job.message();
    err << Qt::endl;
    // The job's result value is returned as the exit status.
    co_return int(job.result());
}

// Follows one module's network upgrade on err: each step's caption with its
// countdown, then the end. The task's checks have passed.
TTask<int> fwNetRun(TFwNetTask& task, bool verbose, QTextStream& err) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // The step captions carry their countdowns. A terminal shows them on one
    // line each; otherwise a line goes out when a step starts or fails and
    // every ten seconds of a wait.
    int shownStep = -1;
    // On a terminal a new step starts a new line and the caption is redrawn in place; a failed
    // step ends its line with ✗.
    QObject::connect(&task, &TFwNetTask::stepChanged, [&](int step, const QString& caption, bool error) {
        if (terminal) {
            if (step != shownStep && shownStep >= 0) err << '\n';
            err << '\r' << caption << (error ? QStringLiteral(" ✗\n") : QStringLiteral("    "));
            err.flush();
        } else if (step != shownStep || error) {
            err << caption << (error ? " ✗" : "") << Qt::endl;
        }
        // After a failure shownStep is -1, so the next caption neither adds a newline nor counts
        // as the same step.
        shownStep = error ? -1 : step;
    });
    QObject::connect(&task, &TFwNetTask::countdown, [&](int, const QString& caption, int left) {
        // Without a terminal a countdown line goes out every ten seconds of a wait.
        if (!terminal && left > 0 && left % 10 == 0) err << caption << Qt::endl;
    });
    auto over = Signal(&task, &TJobTask::finished);
    task.start();
    co_await over;
    // A refusal is a usage error; a server that cannot start prints its log and gives ExitDevice.
    switch (task.end()) {
        case TFwNetTask::TEnd::Refused:
            err << "kvtio-cli: " << task.result().Reason << Qt::endl;
            co_return ExitUsage;
        case TFwNetTask::TEnd::ServerFailed:
            err << "kvtio-cli: " << FwNetServerFailedText() << Qt::endl;
            for (const QString& line : task.log().lines()) err << line << '\n';
            err.flush();
            co_return ExitDevice;
        default: break;
    }
    const bool success = task.end() == TFwNetTask::TEnd::Ok;
    if (terminal) err << '\n';
    err << (success ? tr2("upgrade done", "升级成功") : tr2("upgrade failed", "升级失败")) << Qt::endl;
    // The log is printed on failure unless -v already echoed it as it happened.
    if (!success && !verbose)
        for (const QString& line : task.log().lines()) err << line << '\n';
    err.flush();
    co_return success ? ExitOk : ExitDevice;
}

TFwNetOptions fwNetOptions(const CliOptions& o) {
    TFwNetOptions f;
    f.File = o.file;
    f.Mac = o.mac;
    f.DevIp = o.ip;
    f.LocalIp = o.localIp;
    f.NoCheckMac = o.noCheckMac;
    // The one trigger port is used both on this computer and on the module.
    f.Ports.UpModeLocal = f.Ports.UpModeDevice = o.ports[0];
    f.Ports.BootpServer = o.ports[1];
    f.Ports.Tftp = o.ports[2];
    f.EchoLog = o.verbose ? stderr : nullptr;
    return f;
}

TTask<int> fwNet(const CliOptions& o, QTextStream& err) {
    TFwNetTask task(fwNetOptions(o));
    // Refusal is checked before anything is sent, so bad options end with ExitUsage at once.
    if (const QString why = task.refusal(); !why.isEmpty()) {
        err << "kvtio-cli: " << why << Qt::endl;
        co_return ExitUsage;
    }
    // A firewall is only warned about; the upgrade goes on.
    if (IsFirewallOn()) err << "kvtio-cli: " << FirewallOnText() << Qt::endl;
    co_return co_await fwNetRun(task, o.verbose, err);
}


// ---- configuration files -------------------------------------------------------

int diffFiles(const CliOptions& o, QTextStream& out, QTextStream& err) {
    const TConfigLoad a = LoadConfigFile(o.file);
    const TConfigLoad b = LoadConfigFile(o.file2);
    // The first file that fails to load ends the command with ExitUsage.
    for (const TConfigLoad* l : {&a, &b})
        if (!l->File) {
            err << "kvtio-cli: " << l->Error << Qt::endl;
            return ExitUsage;
        }
    TCompareOptions cmp;
    // Identity and secrets are skipped unless --with-identity and --include-secrets are given.
    cmp.SkipIdentity = !o.withIdentity;
    cmp.SkipSecrets = !o.includeSecrets;
    // Different models are only warned about; the files are compared all the same.
    if (a.File->Model != b.File->Model)
        err << "kvtio-cli: " << tr2("the files are for different models (%1, %2)", "两个文件的型号不同（%1、%2）")
                                    .arg(ProductName(a.File->Model), ProductName(b.File->Model))
            << Qt::endl;
    const QList<TConfigDifference> diffs = CompareConfigs(*a.File, *b.File, cmp);
    out << o.file2 << '\t' << (diffs.isEmpty() ? "identical" : "differs") << '\t' << diffs.size()
        << tr2(" difference(s)", " 处不同") << '\n';
    printDifferences(out, diffs, "first", "second");
    out.flush();
    // Differing files give ExitDevice, so scripts can test whether they agree.
    return diffs.isEmpty() ? ExitOk : ExitDevice;
}

// diff and restore on one module or many: the file is checked once before any
// module is touched; then each module in turn, a silent one not stopping the
// others.
// What a module's result lines begin with: "id 5" on a serial line,
// "HOST:PORT" on the network (with " id N" where the ids differ).
QString labelOf(const TJobTarget& t, bool severalIds, bool severalLines = false) {
    // A serial module is "id 5", or "ttyUSB0 id 5" with its line when several lines are in the
    // job.
    if (!t.isTcp()) return severalLines ? QStringLiteral("%1 id %2").arg(t.Line).arg(t.DeviceId) : QStringLiteral("id %1").arg(t.DeviceId);
    // A host holding ':' is put in brackets, so "[fe80::1]:28899" keeps the port apart from the
    // address.
    const QString host = t.Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(t.Host) : t.Host;
    QString label = QStringLiteral("%1:%2").arg(host).arg(t.Port);
    if (severalIds) label += QStringLiteral(" id %1").arg(t.DeviceId);
    return label;
}

// One module's diff or restore as a job's task. Its output is kept and
// printed whole, in the modules' order, so that modules worked at the same
// time do not mix their lines.
// A job's task that keeps what it prints, so that the job prints each
// module's output whole, and its exit status.
class CapturedJobTask : public TJobTask {
public:
    // Each text is read after the task ends, when jobMany prints it.
    QString outText() const { return outText_; }
    QString errText() const { return errText_; }
    int status() const { return status_; }

protected:
    QString outText_, errText_;
    // The streams write into the strings declared just before them.
    QTextStream out_{&outText_}, err_{&errText_};
    // ExitDevice until the task sets its result.
    int status_ = ExitDevice;
};

class ModuleJobTask : public CapturedJobTask {
public:
    // file: diff and restore; none for the other commands.
    ModuleJobTask(CliOptions options, std::optional<TConfigFile> file, QString label)
        : options_(std::move(options)), file_(std::move(file)), label_(std::move(label)), runner_(options_, out_, err_) {
        // The share of the module's requests ended so far.
        connect(&runner_.session(), &TDeviceSession::requestEnded, this, [this] {
            ++ended_;
            const int left = runner_.session().queueSize();
            // For example three requests ended and one queued give 75 %; the max keeps the divisor
            // above 0.
            emit progress(100 * ended_ / std::max(1, ended_ + left), QString());
        });
    }
    Runner& runner() { return runner_; }

    void start() override {
        // A configuration file means diff or restore; any other command runs as runJob.
        task_ = file_ ? runner_.runConfig(*file_, label_) : runner_.runJob();
        // On completion the status is kept, statistics go into the captured error text, and
        // finished carries the module's result.
        task_.start([this] {
            status_ = task_.result();
            runner_.printStats();
            out_.flush();
            err_.flush();
            emit finished(runner_.jobResult());
        });
    }
    // The request under way ends first (answered or timed out), then the
    // module is left where it is.
    void cancel() override {
        // A second cancel, or a cancel after the end, does nothing.
        if (!task_.isRunning() || cancelling_) return;
        cancelling_ = true;
        auto leave = [this] {
            task_.cancel();
            out_.flush();
            err_.flush();
            TJobResult r = runner_.jobResult();
            r.Outcome = TJobOutcome::Skipped;
            r.Reason = QStringLiteral("interrupted");
            emit finished(r);
        };
        // With nothing queued the task is left on the next turn of the event loop, never inside
        // cancel itself.
        if (runner_.session().queueSize() == 0) {
            QTimer::singleShot(0, this, leave);
            return;
        }
        // Waits for the request under way to end, then disconnects so that leave runs only once.
        connect(&runner_.session(), &TDeviceSession::requestEnded, this, [leave, this] {
            disconnect(&runner_.session(), &TDeviceSession::requestEnded, this, nullptr);
            QTimer::singleShot(0, this, leave);
        });
    }
private:
    CliOptions options_;
    std::optional<TConfigFile> file_;
    QString label_;
    int ended_ = 0;
    Runner runner_;
    TTask<int> task_;
    bool cancelling_ = false;
};

// One module's network firmware upgrade in a job. An upgrade under way is
// not broken off by an interruption: it ends by itself.
class FwNetJobTask : public CapturedJobTask {
public:
    // options_ is declared before task_, so fwNetOptions reads the moved copy.
    explicit FwNetJobTask(CliOptions options) : options_(std::move(options)), task_(fwNetOptions(options_)) {}

    void start() override {
        // A line without a MAC, or a module on none of this computer's
        // networks, is refused without a word on its own.
        if (const QString refused = task_.refusal(); !refused.isEmpty()) {
            status_ = ExitUsage;
            QTimer::singleShot(0, this, [this, refused] {
                TJobResult r;
                r.Outcome = TJobOutcome::Refused;
                r.Reason = refused;
                emit finished(r);
            });
            return;
        }
        // The upgrade's progress is passed on as this task's progress.
        connect(&task_, &TJobTask::progress, this, &TJobTask::progress);
        run_ = fwNetRun(task_, options_.verbose, err_);
        run_.start([this] {
            status_ = run_.result();
            err_.flush();
            TJobResult r = task_.result();
            r.Outcome = status_ == ExitOk ? TJobOutcome::Ok : status_ == ExitUsage ? TJobOutcome::Refused : TJobOutcome::Failed;
            // The step that failed, or the last word of the upgrade, as printed.
            QStringList lines = errText_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Only the text after the last '\r' of each line is kept, the step caption as last
            // redrawn.
            for (QString& l : lines) l = l.section(QLatin1Char('\r'), -1).trimmed();
            QString reason = lines.isEmpty() ? QString() : lines.last();
            // A failed step or a kvtio-cli message takes the place of the last line as the reason;
            // the last one of them wins.
            for (const QString& l : lines)
                if (l.endsWith(QStringLiteral("✗")) || l.startsWith(QLatin1String("kvtio-cli: "))) reason = l;
            // The "kvtio-cli: " prefix, eleven characters, is taken off the reason.
            r.Reason = reason.startsWith(QLatin1String("kvtio-cli: ")) ? reason.mid(11) : reason;
            emit finished(r);
        });
    }
    // Nothing is done: the upgrade ends by itself, and the job gives it its grace time.
    void cancel() override {}

private:
    CliOptions options_;
    TFwNetTask task_;
    TTask<int> run_;
};

// The modules a network search finds, as job targets on the TCP port of the
// options; nullopt when the search port could not be opened (told on err).
TTask<std::optional<QList<TJobTarget>>> searchTargets(const CliOptions& o, QTextStream& err) {
    MemoryLogPane pane(o.verbose ? stderr : nullptr);
    TUdpTrx trx;
    TrUdpTrxParam param;
    setUpSearch(trx, param, pane, o);
    QList<TJobTarget> targets;
    trx.RegisterOnNewDev([&targets, &o](TDevice* d) {
        bool ok = false;
        const int id = d->DsVer.toInt(&ok);
        // The reported id is used when it reads as a number from 1 to 253, else 1.
        TJobTarget t = TJobTarget::tcp(d->DsIp, o.tcpPort, ok && id >= 1 && id <= 253 ? id : 1);
        t.Mac = MacText(d->DsMac);
        // A module found twice is listed once.
        for (const TJobTarget& seen : targets)
            if (seen.sameModule(t)) return;
        targets << t;
    });
    if (!trx.SetIsActive(true)) {
        err << "kvtio-cli: " << tr2("cannot open the search port %1", "无法打开搜索端口 %1").arg(o.searchPort) << Qt::endl;
        co_return std::nullopt;
    }
    co_await trx.SearchAndWait(o.replyWaitMs);
    trx.SetIsActive(false);
    err << tr2("%1 module(s) found", "找到 %1 个模块").arg(targets.size()) << Qt::endl;
    co_return targets;
}

// The live view of a job on a terminal: one line per module under way and a
// total bar, redrawn in place on standard error. Module output is written
// above it.
class ProgressView {
public:
    // on is false when the view must not draw, and every call is then without effect.
    ProgressView(QTextStream& err, QList<QString> labels, bool on) : err_(err), labels_(std::move(labels)), on_(on) {}

    void started(int index) {
        percent_[index] = 0;
        redraw();
    }
    void progress(int index, int percent) {
        // Ignores modules not started and unchanged percentages, so redraws happen only on change.
        if (!percent_.contains(index) || percent_[index] == percent) return;
        percent_[index] = percent;
        redraw();
    }
    void finished(int index, TJobOutcome outcome) {
        percent_.remove(index);
        // done_ and counts_ grow by one on every finished call.
        ++done_;
        ++counts_[outcome];
        redraw();
    }
    // Erases the view so that other lines can be written where it was.
    void hide() {
        if (!on_ || shown_ == 0) return;
        // The ANSI sequence moves the cursor up shown_ lines to the start of the first of them and
        // erases from there down.
        err_ << QStringLiteral("\x1b[%1F\x1b[J").arg(shown_);
        err_.flush();
        shown_ = 0;
    }
    void show() { redraw(); }

private:
    void redraw() {
        if (!on_) return;
        hide();
        QStringList lines;
        // Modules under way are listed in index order.
        QList<int> under = percent_.keys();
        std::sort(under.begin(), under.end());
        // Labels are padded to 24 characters and percentages to 3.
        for (int index : under) lines << QStringLiteral("  %1  %2%").arg(labels_[index], -24).arg(percent_[index], 3);
        const int total = int(labels_.size());
        const int width = 30;
        // For example 4 of 10 modules done fill 12 of the 30 places; an empty job shows a full
        // bar.
        const int filled = total ? width * done_ / total : width;
        lines << QStringLiteral("[%1%2] %3/%4  ok %5  failed %6  unreachable %7  refused %8  skipped %9")
                     .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
                     .arg(done_)
                     .arg(total)
                     .arg(counts_.value(TJobOutcome::Ok))
                     .arg(counts_.value(TJobOutcome::Failed))
                     .arg(counts_.value(TJobOutcome::Unreachable))
                     .arg(counts_.value(TJobOutcome::Refused))
                     .arg(counts_.value(TJobOutcome::Skipped));
        for (const QString& l : lines) err_ << l << '\n';
        err_.flush();
        shown_ = int(lines.size());
    }

    QTextStream& err_;
    QList<QString> labels_;
    bool on_;
    QMap<int, int> percent_;
    QHash<TJobOutcome, int> counts_;
    int done_ = 0;
    int shown_ = 0;
};

// A module command over many modules as a job: diff and restore check the
// file once before any module is touched; then modules on different links
// run at once, those on one link in turn, a silent one not stopping the
// others; each module's output is printed whole, in the list's order.
TTask<int> jobMany(const CliOptions& options, QTextStream& out, QTextStream& err) {
    CliOptions base = options;
    const bool configCmd = options.command == Command::Diff || options.command == Command::Restore;
    std::optional<TConfigFile> file;
    if (configCmd) {
        const TConfigLoad load = LoadConfigFile(options.file);
        if (!load.File) {
            err << "kvtio-cli: " << load.Error << Qt::endl;
            co_return ExitUsage;
        }
        file = *load.File;
        // Without --model the file's model is used.
        if (base.modelFromFile) base.model = file->Model;
        if (!base.sensorsGiven) {
            const QStringList letters = SensorLetters(file->Sensors).split(QLatin1Char(','));
            // Without --sensors the file's letters are used, and missing ones become '-'.
            for (int k = 0; k < 4; ++k) base.sensors[k] = letters.value(k, QStringLiteral("-")).at(0).toLatin1();
        }
        const TSensorFlags sensors = TSensorFlags::FromLetters(QStringLiteral("%1,%2,%3,%4").arg(
            QChar(base.sensors[0]), QChar(base.sensors[1]), QChar(base.sensors[2]), QChar(base.sensors[3])));
        // The file is checked against the model and sensors once, before any module.
        const QStringList reasons = ValidateConfig(*file, base.model, sensors);
        if (!reasons.isEmpty()) {
            err << "kvtio-cli: " << tr2("%1 does not fit; nothing was sent:", "%1 不适用，未发送任何数据：").arg(options.file)
                << Qt::endl;
            for (const QString& why : reasons) err << "  " << localWarning(why) << Qt::endl;
            co_return ExitUsage;
        }
    }
    const bool fwNetJob = options.command == Command::FwNet;
    if (fwNetJob) {
        // The one file for every module is checked once.
        if (const QFileInfo fi(options.file); !fi.isFile() || fi.size() <= 4) {
            err << "kvtio-cli: "
                << tr2("%1 is no firmware file (missing, or 4 bytes or less)", "%1 不是固件文件（不存在或不超过 4 字节）").arg(options.file)
                << Qt::endl;
            co_return ExitUsage;
        }
        // A --local-ip that is not one of this computer's addresses is refused before the job
        // starts.
        if (!base.localIp.isEmpty() && !GetLocalIpList().contains(base.localIp)) {
            err << "kvtio-cli: " << tr2("%1 is not an address of this computer", "%1 不是本机地址").arg(base.localIp) << Qt::endl;
            co_return ExitUsage;
        }
    }
    // For save, --file is the folder that each module's file goes into.
    if (options.command == Command::Save && !QDir().mkpath(options.file)) {
        err << "kvtio-cli: " << tr2("cannot make the folder %1", "无法创建文件夹 %1").arg(options.file) << Qt::endl;
        co_return ExitUsage;
    }

    // The modules: from the report to resume, or the id list on the serial
    // line, or every --tcp and hosts-file line (each with every id of --id
    // where the line names none).
    QList<TJobTarget> targets;
    // Without an id list, the one --id, or 1, is used for every line that names no id.
    const QList<int> ids = base.ids.isEmpty() ? QList<int>{base.id > 0 ? base.id : 1} : base.ids;
    if (!base.resumeFile.isEmpty()) {
        QFile f(base.resumeFile);
        QString why;
        std::optional<TJobReport> before;
        if (f.open(QIODevice::ReadOnly)) before = ParseJobReportJson(f.readAll(), &why);
        else why = f.errorString();
        if (!before) {
            err << "kvtio-cli: " << base.resumeFile << ": " << why << Qt::endl;
            co_return ExitUsage;
        }
        // Only the modules that did not end ok in the report are tried again.
        targets = TargetsToResume(*before);
        if (targets.isEmpty()) {
            err << "kvtio-cli: " << tr2("every module of %1 ended ok; nothing to resume", "%1 中的模块均已成功，无需继续")
                                        .arg(base.resumeFile)
                << Qt::endl;
            co_return ExitOk;
        }
    } else if (!base.serialPath.isEmpty()) {
        // One target per id on the serial line.
        for (int id : ids) targets.append(TJobTarget::serial(base.serialPath, id));
    } else if (base.fromSearch) {
        const std::optional<QList<TJobTarget>> found = co_await searchTargets(base, err);
        if (!found) co_return ExitDevice;
        // A search that finds nothing ends with ExitDevice.
        if (found->isEmpty()) co_return ExitDevice;
        targets = *found;
    } else if (fwNetJob && base.hostsFile.isEmpty()) {
        // A single fw-net module comes from --ip and --mac.
        TJobTarget t = TJobTarget::tcp(base.ip, 28899, 1);
        t.Mac = base.mac;
        targets.append(t);
    } else {
        // The hosts file's default port is 28899 unless --tcp was given, and --tcp-port then.
        const quint16 defaultPort = options.tcpTargets.isEmpty() ? quint16(28899) : options.tcpPort;
        for (const auto& [host, port] : base.tcpTargets)
            for (int id : ids) targets.append(TJobTarget::tcp(host, port, id));
        if (!base.hostsFile.isEmpty()) {
            const TTargetList listed = ReadHostsFile(base.hostsFile, defaultPort, ids.first());
            if (!listed.Error.isEmpty()) {
                err << "kvtio-cli: " << listed.Error << Qt::endl;
                co_return ExitUsage;
            }
            for (const TJobTarget& t : listed.Targets) {
                // A hosts line with its own id keeps it; others are repeated for every id of --id.
                if (t.IdGiven) {
                    targets.append(t);
                    continue;
                }
                for (int id : ids) {
                    TJobTarget one = t;
                    one.DeviceId = id;
                    targets.append(one);
                }
            }
        }
        if (targets.isEmpty()) {
            err << "kvtio-cli: " << tr2("no module given", "未指定模块") << Qt::endl;
            co_return ExitUsage;
        }
    }
    bool severalIds = false;
    bool severalLines = false;
    for (const TJobTarget& t : targets) {
        // Labels name ids only when the ids differ, and lines only when the targets differ in line
        // or carrier.
        severalIds |= t.DeviceId != targets.first().DeviceId;
        severalLines |= t.Line != targets.first().Line || t.isTcp() != targets.first().isTcp();
    }
    QList<QString> labels;
    for (const TJobTarget& t : targets)
        labels << (fwNetJob ? (t.Mac.isEmpty() ? t.Host : t.Host + QLatin1Char(' ') + MacText(t.Mac))
                            : labelOf(t, severalIds, severalLines));

    static const QHash<Command, QString> kOperation = {
        {Command::Read, QStringLiteral("read")},       {Command::Io, QStringLiteral("io")},
        {Command::Do, QStringLiteral("do")},           {Command::Write, QStringLiteral("write")},
        {Command::Restart, QStringLiteral("restart")}, {Command::RestoreDefaults, QStringLiteral("restore-defaults")},
        {Command::SyncClock, QStringLiteral("sync-clock")}, {Command::Report, QStringLiteral("report")},
        {Command::Logic, QStringLiteral("logic")},     {Command::Save, QStringLiteral("save")},
        {Command::Diff, QStringLiteral("diff")},       {Command::Restore, QStringLiteral("restore")},
        {Command::Inventory, QStringLiteral("inventory")}, {Command::FwNet, QStringLiteral("fw-net")}};
    TJobOptions jobOptions;
    // A command not in the table gets an empty operation name in the report.
    jobOptions.Operation = kOperation.value(options.command);
    jobOptions.Jobs = base.jobs;
    jobOptions.Retries = base.retries;
    jobOptions.ModuleTimeoutMs = base.moduleTimeoutS * 1000;
    if (fwNetJob) {
        // One upgrade server on this computer's ports: one module at a time,
        // and an upgrade under way is let finish.
        jobOptions.Jobs = 1;
        // The module time-out is raised to ten minutes at least, and an interrupted upgrade is
        // given that long to end.
        jobOptions.ModuleTimeoutMs = std::max(jobOptions.ModuleTimeoutMs, 600000);
        jobOptions.CancelGraceMs = jobOptions.ModuleTimeoutMs;
    }
    TJobRunner runner(jobOptions);
    // What each module's task printed and its status, taken as it ends.
    struct Ended {
        QString out, err;
        int status = ExitDevice;
    };
    // These lists are indexed like targets.
    QList<std::optional<Ended>> ended(targets.size());
    QList<std::optional<QPair<QString, QString>>> printed(targets.size());
    QList<int> statuses(targets.size(), ExitOk);
    // --json: one object per module, printed as one array at the end.
    QJsonArray jsonModules;
    QList<QJsonObject> jsonOf(targets.size());
    // Diff and restore print their own lines, never the JSON array.
    const bool json = base.json && !configCmd;
    // The live view is drawn only on a terminal without -v, so it does not mix with echoed logs.
    ProgressView view(err, labels, isatty(STDERR_FILENO) && !base.verbose);
    int nextToPrint = 0;
    auto flushInOrder = [&] {
        view.hide();
        // Prints the finished modules in list order from the next one due; module 2 ending before
        // module 0 waits until module 0 has ended.
        while (nextToPrint < targets.size() && printed[nextToPrint]) {
            if (!json) out << printed[nextToPrint]->first;
            err << printed[nextToPrint]->second;
            ++nextToPrint;
        }
        out.flush();
        err.flush();
        view.show();
    };
    // Commands whose output names no module get a heading and a result line.
    const bool labelled = !configCmd && !fwNetJob && options.command != Command::Save && options.command != Command::Inventory;
    QObject::connect(&runner, &TJobRunner::moduleStarted, &runner, [&](int index, int) { view.started(index); });
    QObject::connect(&runner, &TJobRunner::moduleProgress, &runner,
                     [&](int index, int percent, const QString&) { view.progress(index, percent); });
    QObject::connect(&runner, &TJobRunner::moduleFinished, &runner, [&](int index, const TJobResult& r) {
        QString text, errText;
        if (ended[index]) {
            text = ended[index]->out;
            errText = ended[index]->err;
            // A skipped module always counts as a device failure, whatever its task returned.
            statuses[index] = r.Outcome == TJobOutcome::Skipped ? ExitDevice : ended[index]->status;
        } else {
            // Without captured output the module never ran: refused gives ExitUsage, any other
            // outcome ExitDevice.
            statuses[index] = r.Outcome == TJobOutcome::Refused ? ExitUsage : ExitDevice;
        }
        // A module that did not end ok is never ExitOk.
        if (r.Outcome != TJobOutcome::Ok && statuses[index] == ExitOk) statuses[index] = ExitDevice;
        // The commands that print no line of their own per module get a
        // heading over their output and a result line.
        if (labelled) {
            QString block = QStringLiteral("== %1\n").arg(labels[index]) + text;
            if (!block.endsWith(QLatin1Char('\n'))) block += QLatin1Char('\n');
            text = block;
        }
        // A result line is added for labelled commands, skipped or retried modules, and modules
        // that printed nothing.
        if (labelled || r.Outcome == TJobOutcome::Skipped || r.Attempts > 1 || text.isEmpty())
            text += QStringLiteral("%1\t%2\t%3\n").arg(labels[index], JobOutcomeWord(r.Outcome), r.Reason);
        if (json) {
            QJsonObject m;
            m[QStringLiteral("target")] = labels[index];
            m[QStringLiteral("result")] = JobOutcomeWord(r.Outcome);
            m[QStringLiteral("reason")] = r.Reason;
            // The module's own output is put in as JSON when it parses as an object or array.
            const QJsonDocument doc = QJsonDocument::fromJson(ended[index] ? ended[index]->out.toUtf8() : QByteArray());
            if (doc.isObject()) m[QStringLiteral("output")] = doc.object();
            else if (doc.isArray()) m[QStringLiteral("output")] = doc.array();
            jsonOf[index] = m;
        }
        printed[index] = qMakePair(text, errText);
        view.finished(index, r.Outcome);
        flushInOrder();
    });
    TStopSignals stop;
    // A stop signal cancels the runner, which cancels the modules under way.
    QObject::connect(&stop, &TStopSignals::stopRequested, &runner, [&runner] { runner.cancel(); });
    // Armed before start, so a job that ends at once is still seen.
    auto allDone = Signal(&runner, &TJobRunner::finished);
    runner.start(targets, [&](int index, const TJobTarget& t) -> std::unique_ptr<TJobTask> {
        // Each module gets its own copy of the options, with its id, model, sensors and carrier.
        CliOptions one = base;
        one.id = t.DeviceId;
        if (t.Model != 0) one.model = t.Model;
        if (!t.Sensors.isEmpty()) {
            const QStringList letters = t.Sensors.split(QLatin1Char(','));
            // The target's sensor letters replace the options' own; missing ones become '-'.
            for (int k = 0; k < 4; ++k) one.sensors[k] = (letters.value(k).isEmpty() ? QLatin1Char('-') : letters.value(k).at(0)).toLatin1();
        }
        if (t.isTcp()) {
            // The other carrier is cleared, since openLink prefers a serial path.
            one.serialPath.clear();
            one.tcpHost = t.Host;
            one.tcpPort = t.Port;
        } else {
            one.tcpHost.clear();
            one.serialPath = t.Line;
        }
        if (fwNetJob) {
            one.ip = t.Host;
            // The MAC is passed without colons.
            one.mac = QString(t.Mac).remove(QLatin1Char(':'));
        }
        std::unique_ptr<CapturedJobTask> task;
        if (fwNetJob) task = std::make_unique<FwNetJobTask>(one);
        else task = std::make_unique<ModuleJobTask>(one, file, labels[index]);
        CapturedJobTask* raw = task.get();
        if (options.command == Command::Save) {
            // Names such as "plc1_28899_id1" or "ttyUSB0_id3", with ':' and '/' replaced so they
            // make plain file names.
            QString name = t.isTcp() ? QStringLiteral("%1_%2_id%3").arg(t.Host).arg(t.Port).arg(t.DeviceId)
                                     : QStringLiteral("%1_id%2").arg(QFileInfo(t.Line).fileName()).arg(t.DeviceId);
            name.replace(QLatin1Char(':'), QLatin1Char('_'));
            name.replace(QLatin1Char('/'), QLatin1Char('_'));
            static_cast<ModuleJobTask*>(raw)->runner().saveIntoFolder(options.file, name);
        }
        // Cleared so a retry does not keep the output of an earlier attempt.
        ended[index].reset();
        QObject::connect(raw, &TJobTask::finished, raw, [&ended, index, raw] {
            // Copies the output and status as the task ends.
            ended[index] = Ended{raw->outText(), raw->errText(), raw->status()};
        });
        return task;
    });
    co_await allDone;
    // Prints whatever is still held, then removes the view for the summary.
    flushInOrder();
    view.hide();
    if (json) {
        for (const QJsonObject& m : jsonOf) jsonModules.append(m);
        out << QJsonDocument(jsonModules).toJson(QJsonDocument::Indented);
        out.flush();
    }

    const TJobReport& report = runner.report();
    if (!base.reportFile.isEmpty()) {
        // "run.json" gives "run.csv", and "run" gives "run.csv".
        const QString csvName = base.reportFile.endsWith(QLatin1String(".json"))
                                    ? base.reportFile.chopped(5) + QStringLiteral(".csv")
                                    : base.reportFile + QStringLiteral(".csv");
        for (const auto& [name, bytes] : {qMakePair(base.reportFile, JobReportJson(report)), qMakePair(csvName, JobReportCsv(report))}) {
            QSaveFile f(name);
            // QSaveFile replaces the file only on commit; any failure adds ExitDevice to the
            // statuses.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
                err << "kvtio-cli: " << tr2("cannot write %1", "无法写入 %1").arg(name) << ": " << f.errorString() << Qt::endl;
                statuses.append(ExitDevice);
            }
        }
    }
    // The totals are told when there are several modules or the job was interrupted.
    if (targets.size() > 1 || runner.isCancelled())
        err << tr2("%1 module(s): %2 ok, %3 failed, %4 unreachable, %5 refused, %6 skipped",
                   "%1 个模块：%2 成功，%3 失败，%4 无法连接，%5 被拒绝，%6 跳过")
                   .arg(report.Results.size())
                   .arg(report.count(TJobOutcome::Ok))
                   .arg(report.count(TJobOutcome::Failed))
                   .arg(report.count(TJobOutcome::Unreachable))
                   .arg(report.count(TJobOutcome::Refused))
                   .arg(report.count(TJobOutcome::Skipped))
            << Qt::endl;
    // An interruption ends with 128 plus the signal number, the shell's convention.
    if (stop.received() == SIGINT) co_return 130;
    if (stop.received() == SIGTERM) co_return 143;
    int status = ExitOk;
    // The worst status of any module or report file is returned.
    for (int s : statuses) status = std::max(status, s);
    co_return status;
}
}  // namespace

void UseLanguage(const QString& lang) {
    // lang selects the built-in language by locale id; empty follows the locale environment.
    UseBuiltInLanguage(LanguageLocaleId(lang));
}

TTask<int> RunCli(CliOptions options, QTextStream& out, QTextStream& err) {
    UseLanguage(options.lang);
    switch (options.command) {
        // These commands run without a Modbus session.
        case Command::Search: co_return co_await search(options, out, err);
        case Command::FwSerial: co_return co_await fwSerial(options, err);
        case Command::FwNet:
            if (options.asJob()) co_return co_await jobMany(options, out, err);
            co_return co_await fwNet(options, err);
        case Command::Diff:
            // diff with a second file compares two files and touches no module.
            if (!options.file2.isEmpty()) co_return diffFiles(options, out, err);
            co_return co_await jobMany(options, out, err);
        case Command::Sweep: case Command::SetAddress: co_return co_await RunSweepCommand(options, out, err);
        default: break;
    }
    // Any other command runs as a job when asJob says so, else on one Runner.
    if (options.asJob()) co_return co_await jobMany(options, out, err);
    Runner r(options, out, err);
    co_return co_await r.run();
}

}  // namespace kvtio::cli

namespace kvtio::cli {

QString WriteHelp(int model, const QString& sensorLetters) {
    // Builds the register map for the model and sensors without any link, only to list the rows.
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(model, TSensorFlags::FromLetters(sensorLetters));
    QString text = tr2("Writable rows of %1:\n", "%1 可写的参数行：\n").arg(ProductName(model));
    const QList<TCaption> captions = ModelCaptions(model);
    for (const TGridRowDef* row : map->rows()) {
        const TDataBind* tpl = map->rowTemplate(row->name());
        const QString hint = tpl ? GridWriteHint(tpl->DataType, tpl->Len) : QString();
        // Rows without a template or without a write hint are not writable and are left out.
        if (hint.isEmpty()) continue;
        QStringList editors = row->captions();
        if (!CurrentLanguageIsChinese())
            for (const TCaption& c : captions)
                if (c.Control == RowLegacyName(row->name()) && c.Editor >= 0 && c.Editor < editors.size() && !c.Text.isEmpty())
                    editors[c.Editor] = c.Text;
        QStringList words;
        // Each choice is listed as "number word", the forms a write accepts.
        for (const auto& [n, word] : RowChoices(model, row->name())) words << QStringLiteral("%1 %2").arg(n).arg(word);
        const QString choices = words.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(words.join(QStringLiteral(", ")));
        // Each row gets its id on one line and its editors, hint, choices and a password mark on
        // the next.
        text += QStringLiteral("  %1\n      %2: %3%4%5\n")
                    .arg(RowIdOf(row->name()), editors.join(QStringLiteral(", ")), hint, choices,
                         IsPasswordRow(row->name()) ? tr2(" (password)", "（密码）") : QString());
    }
    return text;
}

}  // namespace kvtio::cli
