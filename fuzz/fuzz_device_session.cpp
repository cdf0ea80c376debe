// The device engine's reply path: whatever a module sends back while a
// read-all is under way.
//
// Byte 0 picks the model (11 to 20), byte 1 the transducers fitted. A read-all
// is queued on a serial link with device id 1, then the rest of the input is a
// script: send-timer ticks, and replies given to the reply handler — raw
// frames (length-prefixed) as the serial link would pass them (only those with
// a valid CRC get through), frames with their CRC appended, and replies shaped
// like the one the waiting request expects with fuzzed contents.
//
// Invariants: no crash; the queue only shrinks (or is cleared); every request
// is sent once, in queue order; only the head can be waiting and it never
// outlives its third tick; the progress stays within 0..100.

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <memory>

#include <array>

#include "FuzzCarrier.h"
#include "FuzzSupport.h"
#include "device/DeviceSession.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuRequest.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::fuzz::FuzzCarrier;
using kvtio::fuzz::InputReader;

namespace {

struct Run {
    MemoryLogPane mainPane;
    FuzzCarrier serial;
    FuzzCarrier net;
    std::unique_ptr<TDeviceSession> session;
    QList<TRtuRequest> queued;  // the requests of the read-all, in queue order
    int lastSize = 0;

    void check() {
        const auto q = session->queue();
        const int size = int(q.size());
        KVTIO_FUZZ_CHECK(size <= lastSize);
        lastSize = size;
        for (qsizetype i = 0; i < q.size(); ++i) {
            const TDataBind& r = *q[i];
            if (i == 0) {
                KVTIO_FUZZ_CHECK(r.Status == osUnExecuted || r.Status == osWaitResult);
                KVTIO_FUZZ_CHECK(r.FailCount >= 0 && r.FailCount < 3);
            } else {
                KVTIO_FUZZ_CHECK(r.Status == osUnExecuted && r.FailCount == 0);
            }
            // What is still queued is the tail of the read-all, unchanged.
            KVTIO_FUZZ_CHECK(r.Request == queued.at(queued.size() - size + qsizetype(i)));
        }
        // Sent: every request that left the queue (at most once each) and the
        // waiting head, in order.
        const qsizetype gone = queued.size() - size;
        const bool headWaiting = size > 0 && q.front()->Status == osWaitResult;
        KVTIO_FUZZ_CHECK(serial.sent.size() <= gone + (headWaiting ? 1 : 0));
        if (headWaiting)
            KVTIO_FUZZ_CHECK(serial.sent.size() == gone + 1 && serial.sent.back() == frames.at(gone));
        // What went out is each request's frame as the modbus layer makes it.
        for (qsizetype i = 0; i < serial.sent.size(); ++i)
            KVTIO_FUZZ_CHECK(serial.sent.at(i) == frames.at(i));
        KVTIO_FUZZ_CHECK(net.sent.isEmpty());
        KVTIO_FUZZ_CHECK(session->master()->consecutiveTimeouts() >= 0 && session->master()->consecutiveTimeouts() <= 5);
        KVTIO_FUZZ_CHECK(session->state()->progress() >= 0 && session->state()->progress() <= 100);
        KVTIO_FUZZ_CHECK(session->context().LinkMode == lmModbus);
        // Only a read of the switches that was answered may move a switch:
        // time-outs, exceptions and stray frames of a read-only run never do.
        std::array<bool, 16> now{};
        for (int k = 1; k <= 16; ++k) now[size_t(k - 1)] = session->state()->switchOn(k);
        if (now != switches) KVTIO_FUZZ_CHECK(doReadAnswered);
        switches = now;
        doReadAnswered = false;
    }
    std::array<bool, 16> switches{};
    bool doReadAnswered = false;
    QList<QByteArray> frames;  // the frame of each queued request
};

void deliver(Run& run, const QByteArray& frame) {
    if (const auto rcv = DecodeRtuFrame(frame, true)) run.session->ReceiveDataAndShow(*rcv);
}

void putWord(QByteArray& f, uint16_t w) {
    f.append(char(w >> 8));
    f.append(char(w & 0xFF));
}

// A reply of the function code and size the waiting request expects (the
// target plays the module: it lays out the reply itself).
QByteArray shapedReply(const TDataBind& head, InputReader& in) {
    const uint8_t how = in.byte();
    const TRtuRequest& r = head.Request;
    QByteArray f;
    f.append(char(r.DevId));
    f.append(char(r.functionCode()));
    if (r.isWrite()) {
        if (how & 1) {
            putWord(f, r.Address);
            putWord(f, r.Function == TModbusFunction::WriteSingleCoil ? (r.CoilOn ? 0xFF00 : 0)
                       : r.Function == TModbusFunction::WriteSingleRegister ? r.Values.value(0)
                                                                            : r.Count);
        } else {
            f.append(in.bytes(4).leftJustified(4, '\0'));
        }
    } else {
        const int size = r.replyDataBytes();
        f.append(char(size));
        f.append(in.bytes(size_t(size)).leftJustified(size, '\0'));
    }
    return AppendCrc16(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int model = 11 + in.byte() % 10;
    const uint8_t sensorBits = in.byte();

    ShowStream = (sensorBits & 0x80) != 0;
    TSensorFlags sensors;
    for (int c = 0; c < 4; ++c) {
        sensors.Eletric[size_t(c)] = (sensorBits >> c) & 1;
        sensors.Voltage[size_t(c)] = !((sensorBits >> (c + 4)) & 1);
    }

    Run run;
    run.session = std::make_unique<TDeviceSession>(&run.mainPane);
    run.session->context().DelaySendMs = 0;
    QObject::connect(run.session.get(), &TDeviceSession::requestEnded, [&run](const TDataBind& b, TRequestOutcome o) {
        if (b.DataType == TDtaType::TPanelDO && o == TRequestOutcome::Answered) run.doReadAnswered = true;
    });
    run.session->master()->setManualTicks(true);
    run.session->link()->setSerialCarrier(&run.serial);
    run.session->link()->setNetworkCarrier(&run.net);
    run.net.open = false;
    KVTIO_FUZZ_CHECK(run.session->setupModel(model, sensors));
    run.session->link()->setCurDevId(1);
    run.session->useSerial();

    // The read-all as queued; its head has gone out and waits.
    KVTIO_FUZZ_CHECK(run.session->reader()->readAll());
    for (const auto& r : run.session->queue()) {
        run.queued.append(r->Request);
        run.frames.append(EncodeRtuRequest(r->Request));
    }
    KVTIO_FUZZ_CHECK(run.serial.sent.size() == 1);
    run.lastSize = run.session->queueSize();
    run.check();

    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op % 4) {
            case 0:
                run.session->TimerSendTimer();
                break;
            case 1:  // a frame as it came, CRC included or not
                deliver(run, in.bytes(in.byte()));
                break;
            case 2:  // a frame with a valid CRC
                deliver(run, AppendCrc16(in.bytes(in.byte())));
                break;
            default:
                if (run.session->queueSize() > 0) deliver(run, shapedReply(*run.session->queue().front(), in));
                break;
        }
        run.check();
    }
    run.session.reset();
    ShowStream = true;
    return 0;
}
