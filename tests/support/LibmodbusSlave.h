#pragma once
// A real Modbus RTU slave for tests: libmodbus serving one id on a device path
// (usually one end of a PtyBridge) from its own thread. Header-only, so that
// only the test programs that include it link libmodbus.

#include <modbus/modbus.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace kvtio::test {

class LibmodbusSlave {
public:
    struct Sizes {
        int bits = 64, inputBits = 64, registers = 125, inputRegisters = 64;
    };
    // fill sets the registers before the slave starts serving.
    LibmodbusSlave(const QString& path, int id, Sizes sizes, const std::function<void(modbus_mapping_t*)>& fill) {
        ctx_ = modbus_new_rtu(path.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        if (!ctx_) {
            error_ = QStringLiteral("modbus_new_rtu failed");
            return;
        }
        map_ = modbus_mapping_new(sizes.bits, sizes.inputBits, sizes.registers, sizes.inputRegisters);
        if (!map_) {
            error_ = QStringLiteral("modbus_mapping_new failed");
            return;
        }
        if (fill) fill(map_);
        modbus_set_slave(ctx_, id);
        if (modbus_connect(ctx_) != 0) {
            error_ = QStringLiteral("modbus_connect: ") + QString::fromLocal8Bit(modbus_strerror(errno));
            return;
        }
        // Wake up now and then to notice the end of the test (libmodbus 3.1.6
        // needs this to stop cleanly).
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this] { serve(); });
    }
    ~LibmodbusSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (map_) modbus_mapping_free(map_);
    }
    LibmodbusSlave(const LibmodbusSlave&) = delete;
    LibmodbusSlave& operator=(const LibmodbusSlave&) = delete;

    QString error() const { return error_; }
    int served() const { return served_; }
    // Read these only while no request is in flight.
    const modbus_mapping_t* mapping() const { return map_; }

private:
    void serve() {
        uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int rc = modbus_receive(ctx_, req);
            if (rc > 0) {
                modbus_reply(ctx_, req, rc, map_);
                ++served_;
            } else if (rc < 0 && errno != ETIMEDOUT && errno != EMBBADCRC && errno != EMBBADDATA && errno != EINTR) {
                return;
            }
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
    QString error_;
};

}  // namespace kvtio::test
