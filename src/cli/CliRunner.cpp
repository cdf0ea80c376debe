#include "cli/CliRunner.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "device/DeviceSession.h"
#include "device/RegisterMap.h"
#include "log/MemoryLogPane.h"
#include "modbus/CommCtrl.h"
#include "modbus/ModbusRtu.h"

namespace kvtio::cli {

namespace {

// Runs the event loop until sender emits signal (or, with ms > 0, ms pass).
template <typename Sender, typename Signal>
void waitFor(Sender* sender, Signal signal, int ms = 0) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    if (ms > 0) QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TByteSize byteSizeOf(int bits) {
    switch (bits) {
        case 5: return TByteSize::_5;
        case 6: return TByteSize::_6;
        case 7: return TByteSize::_7;
        default: return TByteSize::_8;
    }
}

TStopBits stopBitsOf(const QString& s) {
    if (s == QLatin1String("1.5")) return TStopBits::_1_5;
    if (s == QLatin1String("2")) return TStopBits::_2;
    return TStopBits::_1;
}

// The analog readings in output order, under the keys scripts know them by.
const QList<QPair<TIoKey, QString>> kAnalogKeys = {
    {TIoKey::voltage(1), QStringLiteral("Ab120Meter1")},     {TIoKey::voltage(2), QStringLiteral("Ab120Meter2")},
    {TIoKey::voltage(3), QStringLiteral("Ab120Meter3")},     {TIoKey::voltage(4), QStringLiteral("Ab120Meter4")},
    {TIoKey::current(1), QStringLiteral("Ab120Meter5")},     {TIoKey::current(2), QStringLiteral("Ab120Meter6")},
    {TIoKey::current(3), QStringLiteral("Ab120Meter7")},     {TIoKey::current(4), QStringLiteral("Ab120Meter8")},
    {TIoKey::temperature(1), QStringLiteral("AbThermometer4")}, {TIoKey::temperature(2), QStringLiteral("AbThermometer3")}};

// The header fields in output order, under the keys scripts know them by.
const QList<QPair<THeaderField, QString>> kHeaderKeys = {
    {THeaderField::DeviceName, QStringLiteral("cxLabel3")},
    {THeaderField::SoftwareVersion, QStringLiteral("cxLabel1")},
    {THeaderField::HardwareVersion, QStringLiteral("cxLabel6")},
    {THeaderField::Mac, QStringLiteral("cxLabel24")},
    {THeaderField::DateTime, QStringLiteral("cxLabelDateTime")}};

class Runner {
public:
    Runner(const CliOptions& o, QTextStream& out, QTextStream& err)
        : o_(o), out_(out), err_(err), pane_(o.verbose ? stderr : nullptr), session_(&pane_) {}

    int run();

private:
    bool setUp();
    int read();
    int io();
    int switchOutput();
    int scan();
    int raw();

    // Waits until every queued request has ended.
    void waitDrained();
    int finish();
    void printRows(QJsonObject& json);
    void printLabels(QJsonObject& json);
    void printIo(QJsonObject& json);
    void printBlocks(QJsonObject& json);

    const CliOptions& o_;
    QTextStream& out_;
    QTextStream& err_;
    MemoryLogPane pane_;
    TDeviceSession session_;
    int devId_ = 1;
    QHash<TRequestOutcome, int> outcomes_;
    QList<QPair<quint16, QByteArray>> reports_;
    QList<QPair<quint16, TrLogicCmd>> logic_;
};

bool Runner::setUp() {
    devId_ = o_.id > 0 ? o_.id : 1;
    const TSensorFlags sensors = TSensorFlags::FromLetters(
        QStringLiteral("%1,%2,%3,%4").arg(QChar(o_.sensors[0]), QChar(o_.sensors[1]), QChar(o_.sensors[2]), QChar(o_.sensors[3])));
    TSessionContext& ctx = session_.context();
    ctx.DelaySendMs = int16_t(o_.delayMs >= 0 ? o_.delayMs : 10);
    ctx.IsEletric = sensors.Eletric;
    ctx.IsVoltage = sensors.Voltage;
    // The device-id scan and raw frames need no model; the name probes of the
    // first nine models share one address.
    ctx.ProductType = o_.model ? o_.model : ptAlphaNet;
    session_.setLanguage(LangChinese);
    if (!session_.setupModel(ctx.ProductType, sensors)) {
        err_ << "kvtio-cli: unknown model " << ctx.ProductType << Qt::endl;
        return false;
    }
    if (o_.intervalMs > 0) session_.setSendIntervalOverride(o_.intervalMs);

    QObject::connect(&session_, &TDeviceSession::requestEnded,
                     [this](const TDataBind&, TRequestOutcome o) { ++outcomes_[o]; });
    QObject::connect(&session_, &TDeviceSession::reportReceived,
                     [this](quint16 a, const QByteArray& v) { reports_.append({a, v}); });
    QObject::connect(&session_, &TDeviceSession::reportDeltaAIReceived,
                     [this](quint16 a, const QByteArray& v) { reports_.append({a, v}); });
    QObject::connect(&session_, &TDeviceSession::logicCmdReceived,
                     [this](quint16 a, const TrLogicCmd& c) { logic_.append({a, c}); });

    if (!o_.serialPath.isEmpty()) {
        session_.useSerial();
        if (!session_.openSerial(o_.serialPath, o_.baud, TCommCtrl::ParityFromStr(o_.parity), byteSizeOf(o_.dataBits),
                                 stopBitsOf(o_.stopBits))) {
            err_ << "kvtio-cli: cannot open the serial port " << o_.serialPath;
            const QString why = session_.serialLink()->lastError();
            if (!why.isEmpty()) err_ << ": " << why;
            err_ << Qt::endl;
            return false;
        }
        session_.setCurDevId(devId_);
    } else {
        session_.useNetwork();
        // The module is known by its address: it stands in the device list
        // under the id given, as a search would have listed it.
        session_.addNetworkDevice(o_.tcpHost, devId_);
        session_.setConnectWaitMs(5000);
        QEventLoop loop;
        bool over = false;
        QObject::connect(&session_, &TDeviceSession::connectFinished, &loop, [&] {
            over = true;
            loop.quit();
        });
        if (session_.connectTcp(o_.tcpHost, o_.tcpPort) && !over) loop.exec();
        if (!session_.tcpActive()) {
            err_ << "kvtio-cli: cannot connect to " << o_.tcpHost << ':' << o_.tcpPort;
            const QString why = session_.tcpLink()->lastError();
            err_ << ": " << (why.isEmpty() ? QStringLiteral("no answer") : why) << Qt::endl;
            return false;
        }
        session_.setCurDevId(devId_);
    }
    return true;
}

void Runner::waitDrained() {
    // Every request ends by itself (answer, exception, time-out, lost link).
    if (session_.queueSize() > 0) waitFor(&session_, &TDeviceSession::queueDrained);
}

int Runner::finish() {
    const int timeouts = outcomes_.value(TRequestOutcome::TimedOut);
    const int errors = outcomes_.value(TRequestOutcome::Exception);
    const int lost = outcomes_.value(TRequestOutcome::LinkLost);
    const int cancelled = outcomes_.value(TRequestOutcome::Cancelled);
    if (timeouts) err_ << "kvtio-cli: " << timeouts << " request(s) timed out (数据超时)" << Qt::endl;
    if (errors) err_ << "kvtio-cli: " << errors << " error repl(ies) (数据异常)" << Qt::endl;
    if (lost) err_ << "kvtio-cli: the link was lost; " << lost << " request(s) not answered" << Qt::endl;
    if (cancelled)
        err_ << "kvtio-cli: " << cancelled << " request(s) dropped after repeated time-outs" << Qt::endl;
    return (timeouts || errors || lost || cancelled) ? ExitDevice : ExitOk;
}

void Runner::printRows(QJsonObject& json) {
    QJsonArray rows;
    for (const TGridRowDef* row : session_.gridRows()) {
        const QString name = row->name();
        QStringList values = session_.rowValues(name);
        while (values.size() < row->EditorCount) values << QString();
        values = values.mid(0, row->EditorCount);
        const QStringList captions = row->captions();
        if (o_.json) {
            QJsonObject r;
            r[QStringLiteral("row")] = name;
            r[QStringLiteral("caption")] = captions.value(0);
            if (captions.size() > 1) r[QStringLiteral("captions")] = QJsonArray::fromStringList(captions);
            r[QStringLiteral("values")] = QJsonArray::fromStringList(values);
            rows.append(r);
        } else {
            out_ << name << '\t' << captions.join(QLatin1Char('/')) << '\t' << values.join(QLatin1Char('\t')) << '\n';
        }
    }
    json[QStringLiteral("rows")] = rows;
}

void Runner::printLabels(QJsonObject& json) {
    QJsonObject labels;
    for (const auto& [field, name] : kHeaderKeys) {
        const QString text = session_.header(field);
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
    auto hasBlock = [map](TDtaType kind) {
        for (const auto& [key, tpl] : map->FDataDictionary)
            if (tpl->DataType == kind) return true;
        return false;
    };
    QJsonObject io;
    if (hasBlock(TDtaType::TPanelDI)) {
        QJsonObject di;
        for (int k = 1; k <= std::min(n, 8); ++k) {
            if (layout.disabled(TIoKey::lamp(k))) continue;
            const bool known = session_.lampKnown(k);
            di[QStringLiteral("DI-%1").arg(k)] = known ? QJsonValue(session_.lamp(k)) : QJsonValue();
            if (!o_.json) out_ << "DI-" << k << '\t' << (!known ? "-" : session_.lamp(k) ? "on" : "off") << '\n';
        }
        io[QStringLiteral("di")] = di;
    }
    if (hasBlock(TDtaType::TPanelDO)) {
        QJsonObject dout;
        for (int k = 1; k <= n; ++k) {
            if (layout.disabled(TIoKey::output(k))) continue;
            const bool known = session_.switchKnown(k);
            dout[QStringLiteral("DO-%1").arg(k)] = known ? QJsonValue(session_.switchOn(k)) : QJsonValue();
            if (!o_.json) out_ << "DO-" << k << '\t' << (!known ? "-" : session_.switchOn(k) ? "on" : "off") << '\n';
        }
        io[QStringLiteral("do")] = dout;
    }
    QJsonObject analog;
    for (const auto& [key, name] : kAnalogKeys) {
        if (!session_.hasMeter(key) || layout.disabled(key)) continue;
        const TMeterReading m = session_.meter(key);
        QJsonObject a;
        a[QStringLiteral("value")] = m.Value;
        a[QStringLiteral("text")] = m.Text;
        a[QStringLiteral("unit")] = AnalogUnit(key);
        analog[name] = a;
        if (!o_.json) out_ << name << '\t' << m.Text << ' ' << AnalogUnit(key) << '\n';
    }
    if (!analog.isEmpty()) io[QStringLiteral("analog")] = analog;
    json[QStringLiteral("io")] = io;
}

void Runner::printBlocks(QJsonObject& json) {
    QJsonArray reports;
    for (const auto& [addr, value] : reports_) {
        QJsonArray regs;
        QStringList texts;
        for (int i = 0; i + 1 < value.size(); i += 2) {
            const int reg = (uint8_t(value[i]) << 8) | uint8_t(value[i + 1]);
            regs.append(reg);
            texts << QString::number(reg);
        }
        QJsonObject r;
        r[QStringLiteral("address")] = addr;
        r[QStringLiteral("registers")] = regs;
        reports.append(r);
        if (!o_.json) out_ << "report " << addr << '\t' << texts.join(QLatin1Char(' ')) << '\n';
    }
    QJsonArray logic;
    for (const auto& [addr, c] : logic_) {
        QJsonObject l;
        l[QStringLiteral("address")] = addr;
        l[QStringLiteral("input")] = c.Input;
        l[QStringLiteral("output")] = c.Output;
        l[QStringLiteral("action")] = c.Action;
        l[QStringLiteral("condition")] = c.Condition;
        l[QStringLiteral("threshold")] = c.Threshold;
        l[QStringLiteral("reserved")] = c.Reserved;
        logic.append(l);
        if (!o_.json)
            out_ << "logic " << addr << '\t' << c.Input << ' ' << c.Output << ' ' << c.Action << ' ' << c.Condition << ' '
                 << c.Threshold << ' ' << c.Reserved << '\n';
    }
    json[QStringLiteral("report")] = reports;
    json[QStringLiteral("logic")] = logic;
}

int Runner::read() {
    if (!session_.readAll()) return ExitDevice;
    waitDrained();
    QJsonObject json;
    printRows(json);
    printLabels(json);
    printIo(json);
    printBlocks(json);
    if (o_.json) out_ << QJsonDocument(json).toJson(QJsonDocument::Indented);
    out_.flush();
    return finish();
}

int Runner::io() {
    if (!session_.readIo()) {
        err_ << "kvtio-cli: this model has no IO blocks" << Qt::endl;
        return ExitDevice;
    }
    waitDrained();
    QJsonObject json;
    printIo(json);
    if (o_.json) out_ << QJsonDocument(json[QStringLiteral("io")].toObject()).toJson(QJsonDocument::Indented);
    out_.flush();
    return finish();
}

int Runner::switchOutput() {
    const int tag = o_.doChannel;
    const TIoLayout& layout = session_.ioLayout();
    if (!session_.registerMap()->doTemplate() || tag > layout.Channels ||
        layout.disabled(TIoKey::output(tag))) {
        err_ << "kvtio-cli: " << ProductName(session_.productType()) << " has no output DO-" << tag << Qt::endl;
        return ExitUsage;
    }
    if (!session_.writeOutput(tag, o_.doOn)) return ExitDevice;
    waitDrained();
    const bool answered = outcomes_.value(TRequestOutcome::Answered) > 0;
    const bool on = session_.switchOn(tag);
    if (answered) out_ << "DO-" << tag << '\t' << (on ? "on" : "off") << '\n';
    out_.flush();
    if (answered && on != o_.doOn) {
        err_ << "kvtio-cli: the module answered but DO-" << tag << " is " << (on ? "on" : "off") << Qt::endl;
        return ExitDevice;
    }
    return answered ? finish() : std::max(finish(), int(ExitDevice));
}

int Runner::scan() {
    if (!session_.startScan()) return ExitDevice;
    waitFor(&session_, &TDeviceSession::scanFinished);
    session_.stopScan();
    QJsonArray list;
    for (const TScanRecord& r : session_.scanList()) {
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
    if (session_.scanList().isEmpty()) {
        err_ << "kvtio-cli: no device answered" << Qt::endl;
        return ExitDevice;
    }
    return ExitOk;
}

int Runner::raw() {
    QByteArray reply;
    QEventLoop loop;
    const auto hook = QObject::connect(session_.master(), &TModbusMaster::traffic, &loop, [&](const TTrafficEvent& e) {
        if (e.kind == TTrafficEvent::Received && reply.isEmpty()) {
            reply = e.bytes;
            loop.quit();
        }
    });
    if (!session_.rawSend(o_.rawHex, o_.rawCrc)) return ExitDevice;
    if (reply.isEmpty()) {
        QTimer::singleShot(o_.replyWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(hook);
    if (reply.isEmpty()) {
        err_ << "kvtio-cli: no reply within " << o_.replyWaitMs << " ms" << Qt::endl;
        return ExitDevice;
    }
    out_ << RtuFrameHex(reply).trimmed() << '\n';
    out_.flush();
    const std::optional<TrModbusRtuRcv> r = DecodeRtuFrame(reply, false);
    if (r && r->isException()) {
        err_ << "kvtio-cli: exception " << r->byte2() << " (" << ModbusExceptionName(r->byte2()) << ")" << Qt::endl;
        return ExitDevice;
    }
    return ExitOk;
}

int Runner::run() {
    if (!setUp()) return ExitDevice;
    switch (o_.command) {
        case Command::Read: return read();
        case Command::Io: return io();
        case Command::Do: return switchOutput();
        case Command::Scan: return scan();
        case Command::Raw: return raw();
        default: return ExitUsage;
    }
}

}  // namespace

int RunCli(const CliOptions& options, QTextStream& out, QTextStream& err) {
    Runner r(options, out, err);
    return r.run();
}

}  // namespace kvtio::cli
