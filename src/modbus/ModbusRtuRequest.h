#pragma once
// Typed Modbus requests and answers. Only this layer turns a request into the
// bytes of its frame and a reply back into an answer: everything above it
// speaks in functions, device ids, addresses, counts and values, and keeps
// with each request what it needs to route the answer (its intent).

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "modbus/ModbusRtu.h"

namespace kvtio {

// The functions the tool asks of a module.
enum class TModbusFunction : uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    WriteMultipleRegisters = 16
};
// The function of a code (the register map keeps codes); nullopt for a code
// the tool never sends.
std::optional<TModbusFunction> ModbusFunctionOf(uint8_t code);
inline uint8_t FunctionCode(TModbusFunction f) {
    return uint8_t(f);
}
bool IsReadFunction(TModbusFunction f);

// Most bits (functions 1 and 2) and registers (3 and 4) one read may ask for:
// the reply must fit the 256 bytes of a frame. Writes: RtuMaxWriteRegisters.
inline constexpr int RtuMaxReadBits = 2000;
inline constexpr int RtuMaxReadRegisters = 125;

// One request.
struct TRtuRequest {
    TModbusFunction Function = TModbusFunction::ReadHoldingRegisters;
    uint8_t DevId = 0;
    uint16_t Address = 0;      // the first register, coil or input
    uint16_t Count = 0;        // bits or registers read; registers written (1 for a single write)
    QVector<uint16_t> Values;  // the registers written (one for function 6)
    bool CoilOn = false;       // what function 5 writes

    static TRtuRequest read(TModbusFunction function, uint8_t devId, uint16_t address, uint16_t count);
    static TRtuRequest writeCoil(uint8_t devId, uint16_t address, bool on);
    static TRtuRequest writeRegister(uint8_t devId, uint16_t address, uint16_t value);
    static TRtuRequest writeRegisters(uint8_t devId, uint16_t address, const QVector<uint16_t>& values);

    uint8_t functionCode() const { return FunctionCode(Function); }
    bool isRead() const { return IsReadFunction(Function); }
    bool isWrite() const { return !isRead(); }
    // Whether one Modbus RTU frame carries it: a read of 1 to RtuMaxReadBits
    // bits or 1 to RtuMaxReadRegisters registers; a write of one register,
    // or of 1 to RtuMaxWriteRegisters registers with as many values as
    // Count says. The limits are checked here and nowhere else.
    bool isValid() const;
    // The number of data bytes a read reply carries (0 for a write).
    int replyDataBytes() const;
    bool operator==(const TRtuRequest&) const = default;
};

// The frame without CRC (the carrier appends it): id, function, address, and
// the count, the value or the count, byte count and values, high byte first.
// Empty for a request that is not valid: no module takes it, and every sender
// refuses an empty frame.
QByteArray EncodeRtuRequest(const TRtuRequest& request);

// What a reply from the request's own module says of the request.
struct TRtuAnswer {
    enum Kind {
        Values,     // its own reply: the data of a read, or the echo of a write
        Exception,  // its function code with bit 7 set: the module refused it
        Mismatch    // anything else: another function code, another byte
                    // count, the echo of another write (a reply held back or
                    // left over from before)
    };
    Kind Result = Mismatch;
    // Values of a read: its data bytes (registers high byte first, or the bits
    // from bit 0 of the first byte); empty for a write's echo.
    QByteArray Data;
    uint8_t ExceptionCode = 0;  // Exception only
};
// The answer reply gives to request. reply comes from the request's module.
TRtuAnswer AnswerTo(const TRtuRequest& request, const TrModbusRtuRcv& reply);

// Register words of bytes, high byte first; a lone last byte is left out.
QVector<uint16_t> WordsFromBytes(const QByteArray& bytes);
// The bytes of register words, high byte first.
QByteArray BytesFromWords(const QVector<uint16_t>& words);

// What the submitter of a request keeps with it to route the answer (the grid
// row, the block, the output). The request owns it; the master never looks
// inside. Only the type it was made from gets it back (as<T>), without a
// dynamic cast: the queue is read after every step.
class TRequestIntent {
public:
    TRequestIntent() = default;
    template <class T>
    explicit TRequestIntent(std::unique_ptr<T> p) : p_(p.release()), delete_(&destroy<T>), tag_(&tagOf<T>) {}
    TRequestIntent(TRequestIntent&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), delete_(o.delete_), tag_(std::exchange(o.tag_, nullptr)) {}
    TRequestIntent& operator=(TRequestIntent&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            delete_ = o.delete_;
            tag_ = std::exchange(o.tag_, nullptr);
        }
        return *this;
    }
    TRequestIntent(const TRequestIntent&) = delete;
    TRequestIntent& operator=(const TRequestIntent&) = delete;
    ~TRequestIntent() { reset(); }

    // What was kept, when it is a T; nullptr otherwise (or when nothing was).
    template <class T>
    T* as() const {
        return tag_ == &tagOf<T> ? static_cast<T*>(p_) : nullptr;
    }
    bool isEmpty() const { return p_ == nullptr; }

private:
    void reset() {
        if (p_) delete_(p_);
        p_ = nullptr;
        tag_ = nullptr;
    }
    template <class T>
    static void destroy(void* p) {
        delete static_cast<T*>(p);
    }
    template <class T>
    static constexpr char tagOf = 0;

    void* p_ = nullptr;
    void (*delete_)(void*) = nullptr;
    const void* tag_ = nullptr;
};

}  // namespace kvtio
