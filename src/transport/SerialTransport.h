#pragma once
// A serial port as a byte transport: opened with the settings of the serial
// settings bar, tolerant of devices that refuse some of them (a pseudo
// terminal takes no parity, 7 data bits, DTR or RTS), closed and reported
// lost when it fails underneath.

#include <QStringList>

#include "transport/ByteTransport.h"
#include "transport/SerialSettings.h"

class QSerialPort;

namespace kvtio {

class TSerialTransport : public TByteTransport {
    Q_OBJECT
public:
    explicit TSerialTransport(QObject* parent = nullptr);
    ~TSerialTransport() override;

    // Stores the settings, then opens. A name without '/' is a device under
    // /dev (ttyUSB0); a full path (a pseudo terminal) is used as it is.
    bool open(const QString& port, quint32 baud, TParity parity, TByteSize byteSize, TStopBits stopBits);
    bool open(const QString& port);
    bool open(const TrOpenCom& settings);
    // (Re)opens with the stored settings; the read interval (gapMs) follows
    // from the baud rate. Writes "<port> (<baud>,<parity>,<size>,<stop>,<ms>)
    // Opend " or "<port> Open Failure " to the log.
    bool open() override;
    // Always closes and writes "Serial port <port> closed" to the log, open or
    // not.
    void close() override;
    bool isOpen() const override { return FOpenStatus; }
    QByteArray readPending() override;
    quint32 baudRate() const override { return FBaudRate; }

    // Whatever the device received before the open is dropped (the default);
    // off, a request sent just before the open is still read.
    void setDiscardOnOpen(bool on) { FDiscardOnOpen = on; }
    // Settings the device did not take at the last open ("7 baud", "byte size
    // _7"); the port opened all the same.
    QStringList refusedSettings() const { return FRefused; }

    QString portName() const { return FPortName; }
    void setPortName(const QString& name) { FPortName = name; }
    void setBaudRate(quint32 baud) { FBaudRate = baud; }
    TParity parity() const { return FParity; }
    void setParity(TParity p) { FParity = p; }
    TByteSize byteSize() const { return FByteSize; }
    void setByteSize(TByteSize b) { FByteSize = b; }
    TStopBits stopBits() const { return FStopBits; }
    void setStopBits(TStopBits s) { FStopBits = s; }

protected:
    QString logSource() const override { return FPortName; }
    bool writeBytes(const QByteArray& bytes) override;

private:
    void stopPort();
    void onReadyRead();
    void onPortError(int error);
    void closeLostPort(quint64 generation, const QString& reason);

    QSerialPort* FPort;
    bool FOpenStatus = false;
    bool FDiscardOnOpen = true;
    QString FPortName = QStringLiteral("ttyS0");
    quint32 FBaudRate = 9600;
    TParity FParity = TParity::None;
    TByteSize FByteSize = TByteSize::_8;
    TStopBits FStopBits = TStopBits::_1;
    QStringList FRefused;
    quint64 FOpenGeneration = 0;  // tells a stale port-failure report from a current one
    bool FLostReported = false;
};

}  // namespace kvtio
