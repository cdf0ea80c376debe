// The configuration codecs over any input: report and logic registers as a
// module may send them back, and the texts an operator types into the grid,
// the report edits and the command line.
//
// Byte 0 picks the model, byte 1 the sensor kinds of the four channels; then
// each step takes an operation byte and its operands from the input. What must
// hold: nothing crashes; every request is a function 16 write that one frame
// carries, its frame as long as its count says; a refusal carries one of the
// known warnings and no request;
// a decimal text printed from a register value reads back to that value; the
// enabled states follow the enable box.

#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "config/Logic.h"
#include "config/ParamWrite.h"
#include "config/Report.h"
#include "device/Decode.h"
#include "device/RegisterMap.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

const QStringList kWarnings = {WarnBadInput,  WarnBadFormat,    WarnTempRange,  WarnVoltRange,
                               WarnCurrRange, WarnChooseAction, WarnChooseInput};

void checkFunction16(const TRtuRequest& r) {
    KVTIO_FUZZ_CHECK(r.Function == TModbusFunction::WriteMultipleRegisters);
    KVTIO_FUZZ_CHECK(r.isValid());
    KVTIO_FUZZ_CHECK(r.Values.size() == r.Count);
    KVTIO_FUZZ_CHECK(EncodeRtuRequest(r).size() == 7 + 2 * r.Count);
}

void checkEncoded(const TEncoded& e) {
    if (e.ok()) {
        checkFunction16(e.Request);
    } else {
        KVTIO_FUZZ_CHECK(e.Request == TRtuRequest{});
        if (!e.Warning.isEmpty()) KVTIO_FUZZ_CHECK(kWarnings.contains(e.Warning));
    }
}

QString textFrom(InputReader& in) {
    return QString::fromUtf8(in.bytes(in.byte() % 24));
}

void checkReportState(int model, const TSensorFlags& sensors, const TReportState& st) {
    for (int n = 1; n <= 4; ++n) {
        for (const TReportKind k : {TReportKind::Current, TReportKind::Voltage}) {
            const TReportEnables e = ReportTypeRule(st.set(k, n));
            if (!st.set(k, n).Enabled) KVTIO_FUZZ_CHECK(e == TReportEnables{});
            KVTIO_FUZZ_CHECK(!e.ChangeEdit || !e.RangeEdits);
        }
    }
    const QStringList lines = ReportStateLines(model, sensors, st);
    for (const QString& l : lines) KVTIO_FUZZ_CHECK(l.contains(QLatin1Char('=')));
    (void)ReportStateJson(model, sensors, st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int model = 11 + in.byte() % 10;
    TSensorFlags sensors;
    const uint8_t kinds = in.byte();
    for (int n = 0; n < 4; ++n) {
        const int k = (kinds >> (2 * n)) & 3;
        sensors.Eletric[n] = k == 1;
        sensors.Voltage[n] = k == 2;
    }
    TReportState report;
    TLogicRow rows[LogicRowCount];
    const uint8_t devId = 1;

    while (!in.empty()) {
        switch (in.byte() % 8) {
            case 0: {  // a report block read back
                static const uint16_t addrs[] = {235,  236,  237,  238,  239,  242,  245,  248,  249,  250,
                                                 251,  252,  253,  254,  1280, 1281, 1283, 1312, 1315, 1520,
                                                 1523, 1547, 1595, 1728, 1731, 1744, 1747, 1776};
                const uint8_t pick = in.byte();
                const uint16_t addr = pick < 224 ? addrs[pick % std::size(addrs)] : in.u16();
                const QByteArray value = in.bytes(in.byte() % 9);
                ShowReport(report, model, sensors, addr, value);
                ShowReportDeltaAI(report, model, sensors, addr, value);
                checkReportState(model, sensors, report);
                break;
            }
            case 1: {  // a logic block read back, then Set pressed on it
                const int row = in.byte() % LogicRowCount;
                const auto cmd = decodeLogic(in.bytes(8));
                if (!cmd) break;
                ShowLogicCmd(model, rows[row], *cmd);
                const TEncoded e = encodeLogicCmd(model, devId, row, rows[row]);
                checkEncoded(e);
                if (!rows[row].Enabled)
                    KVTIO_FUZZ_CHECK(e.Status == TEncodeStatus::Ignored || !HasLogic(model));
                const QString text = LogicRowText(model, row, rows[row]);
                KVTIO_FUZZ_CHECK(text.startsWith(QString::number(row + 1) + QLatin1Char(' ')));
                (void)LogicRowJson(model, row, rows[row]);
                const TLogicEnables en = LogicClickRule(model, rows[row].Enabled, rows[row].Condition);
                if (!rows[row].Enabled) KVTIO_FUZZ_CHECK(en == TLogicEnables{});
                break;
            }
            case 2: {  // a decimal text and the printed value of a register
                static const int scales[] = {1, 10, 100, 1000};
                const int scale = scales[in.byte() % 4];
                const int64_t offset = (in.byte() & 1) ? 10000 : 0;
                const QString text = textFrom(in);
                (void)ScaleDecimalText(text, scale, offset);
                // Any value a 24-bit signed register field could hold, and more.
                const int64_t raw = int64_t(int32_t(uint32_t(in.u16()) << 16 | in.u16())) / 256;
                KVTIO_FUZZ_CHECK(ScaleDecimalText(FormatScaled(raw, scale, offset), scale, offset) == raw);
                break;
            }
            case 3: {  // a grid edit
                static const TDtaType kinds[] = {
                    TDtaType::Tstring,  TDtaType::Tdata,    TDtaType::Tip,
                    TDtaType::Tchoice,  TDtaType::TRFC2217, TDtaType::TCalibration,
                    TDtaType::TTCPPort, TDtaType::TID,      TDtaType::Tbcd};
                const TDtaType kind = kinds[in.byte() % std::size(kinds)];
                const uint16_t len = uint16_t(1 + in.byte() % 32);
                TEditorValues editors;
                for (auto& e : editors)
                    if (in.byte() & 1) e = textFrom(in);
                TDataBind b;
                b.FunCodeW = 16;
                b.StartAddr = in.u16();
                b.Len = len;
                b.DataType = kind;
                const TEncoded e = encodeGridWrite(b, devId, editors, in.byte() % 4);
                checkEncoded(e);
                if (kind == TDtaType::Tbcd) KVTIO_FUZZ_CHECK(e.Status == TEncodeStatus::NoRule);
                break;
            }
            case 4: {  // report edits
                const int channel = in.byte() % 5;
                const QString a = textFrom(in), b = textFrom(in);
                for (const TReportWrite& w : {encodeTempRange(model, devId, true, a, b),
                                              encodeChannelRange(model, sensors, devId, channel, false, a, b),
                                              encodeTempChange(model, devId, a),
                                              encodeChannelChange(model, sensors, devId, channel, b)}) {
                    checkEncoded(w);
                    if (w.Emptied != TReportEdit::None) KVTIO_FUZZ_CHECK(w.Status == TEncodeStatus::Refused);
                }
                checkEncoded(encodeAIEnableMask(model, sensors, devId, report));
                break;
            }
            case 5: {  // command-line report settings
                QStringList settings;
                for (int i = in.byte() % 4; i >= 0; --i) settings << textFrom(in);
                const TReportBatch batch = encodeReportSettings(model, sensors, devId, settings, report);
                if (!batch.Error.isEmpty())
                    KVTIO_FUZZ_CHECK(batch.Requests.isEmpty());
                else
                    KVTIO_FUZZ_CHECK(batch.Requests.size() == settings.size());
                for (const TRtuRequest& r : batch.Requests) checkFunction16(r);
                break;
            }
            case 6: {  // command-line logic words
                const QStringList words = textFrom(in).split(QLatin1Char(' '));
                const TLogicCommand c = encodeLogicCommand(model, devId, words);
                KVTIO_FUZZ_CHECK((c.Request == TRtuRequest{}) != c.Error.isEmpty());
                if (c.Error.isEmpty()) checkFunction16(c.Request);
                break;
            }
            default: {  // a command-line row assignment
                const auto a = ParseRowAssignment(textFrom(in));
                if (a) {
                    KVTIO_FUZZ_CHECK(!a->Row.isEmpty() && !a->Values.isEmpty());
                    (void)EditorValuesOf(a->Values);
                }
                break;
            }
        }
    }
    return 0;
}
