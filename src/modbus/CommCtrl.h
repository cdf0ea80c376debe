#pragma once
// The serial link: a serial port with the tool's logging, Modbus reply cutting
// and the firmware loader's prompts on top of raw bytes.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "log/RichEditCtrl.h"
#include "modbus/Carrier.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"
#include "util/SessionContext.h"

class QSerialPort;
class QTimer;

namespace kvtio {

// The names of these values are shown in the serial settings bar, stored as
// text and written to the log.
enum class TParity { None, Odd, Even, Mark, Space };
enum class TByteSize { _5, _6, _7, _8 };
enum class TStopBits { _1, _1_5, _2 };
enum TFcType { ftNone, ftRtcCts, ftXonXoff };

// Settings gathered from the serial settings bar before an open. Only the
// first five reach the port: the read interval follows from the baud rate and
// no flow control is ever used.
struct TrOpenCom {
    QString sComName = QStringLiteral("ttyS0");
    uint32_t BaudRate = 9600;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    uint32_t iReadIntervalTimeout = 62;
    TFcType FcType = ftNone;
};

// A user of the serial line other than the Modbus master: the firmware loader's
// prompt handler or an XModem sender. While one holds the line (take() until
// giveBack()), every received block (cut at a gap or at 1024 bytes) goes to
// it, and it writes with TCommCtrl::write(); no Modbus reply is cut meanwhile.
class ILineConsumer {
public:
    virtual ~ILineConsumer() = default;
    virtual void bytesReceived(const QByteArray& block) = 0;
};

class TCommCtrl : public QObject {
    Q_OBJECT
public:
    explicit TCommCtrl(QObject* parent = nullptr);
    ~TCommCtrl() override;

    // Stores the settings, then opens. A name without '/' is a device under
    // /dev (ttyUSB0); a full path (a pseudo terminal) is used as it is.
    bool Open(const QString& port, quint32 baud, TParity parity, TByteSize byteSize, TStopBits stopBits);
    bool Open(const QString& port);
    bool Open(const TrOpenCom& settings);
    // (Re)opens with the stored settings; returns OpenStatus().
    bool Open();
    // Always succeeds; writes the close line when a log writer exists.
    bool Close();
    bool OpenStatus() const { return FOpenStatus; }
    // The system's reason for the last failed open ("No such file or directory").
    QString lastError() const { return FLastError; }

    // Replaces the log writer with one on pane (serial link settings) and
    // returns it; the link owns it.
    TRichEditCtrl* CreatLogCtrl(ILogPane* pane);
    TRichEditCtrl* LogCtrl() const { return FLogCtrl.get(); }

    // Writes count bytes and logs them as sent. False (and "Send failure !")
    // when the port is closed, count is zero or the port refuses the bytes.
    bool SendPbuf(const uint8_t* buf, uint16_t count);
    bool SendStr(const QByteArray& text);
    bool SendBuf(const QByteArray& bytes);
    // Hex text with blanks allowed; false without sending when it is not a
    // whole number of valid hex pairs.
    bool SendHexStr(const QString& hexText);
    // A request without CRC (a binding's ToSendBuf): appends the CRC and sends.
    bool SendUartParam(const QByteArray& toSendBuf);
    // The raw-send tool: hex text, blanks removed, a lone last digit gives a
    // zero byte; the CRC is appended while the program's append-CRC switch is
    // on. Text with other characters than hex digits is refused.
    bool SendReadUartParam(const QString& hexText);

    // Writes bytes as they are (a line consumer's output) and logs them.
    bool write(const QByteArray& bytes) { return SendBuf(bytes); }
    // The line's single consumer besides the Modbus master: false when another
    // one holds it. giveBack() by any other than the holder does nothing.
    bool take(ILineConsumer* consumer);
    void giveBack(ILineConsumer* consumer);
    ILineConsumer* consumer() const { return FConsumer; }

    // The session context whose link mode decides who uses the line and whose
    // append-CRC switch the raw-send path follows (not owned). Without one the
    // link keeps a context of its own.
    void setContext(TSessionContext* ctx) { FCtx = ctx ? ctx : &FOwnCtx; }
    TSessionContext* context() const { return FCtx; }

    // Drops what has been received and not handed on yet (logged as an
    // "other" line): the Modbus master calls it before each request.
    void discardInput();

    static QString trimchar(const QString& s, const QString& ch);
    static int CRCCheck(const uint8_t* value, int len) { return kvtio::CRCCheck(value, len); }

    // Raised with each Modbus reply (valid CRC) in the Modbus and scan modes.
    std::function<void(TCommCtrl*, const TrModbusRtuRcv&)> OnRcvModbus;
    // Raised with each received block while an XModem transfer runs.
    std::function<void(TCommCtrl*, const uint8_t*, uint16_t)> OnRcvXModem;

    QString portName() const { return FPortName; }
    void setPortName(const QString& name) { FPortName = name; }
    quint32 baudRate() const { return FBaudRate; }
    void setBaudRate(quint32 baud) { FBaudRate = baud; }
    TParity parity() const { return FParity; }
    void setParity(TParity p) { FParity = p; }
    TByteSize byteSize() const { return FByteSize; }
    void setByteSize(TByteSize b) { FByteSize = b; }
    TStopBits stopBits() const { return FStopBits; }
    void setStopBits(TStopBits s) { FStopBits = s; }
    // The gap that ends a received block. Open() sets it from the baud rate;
    // a value set later holds until the next Open(). 0 makes whatever one read
    // brings a block of its own (an XModem sender waits for lone bytes).
    int readIntervalMs() const { return FReadIntervalMs; }
    void setReadIntervalMs(int ms);
    const TrModbusRtuSend& LastSendData() const { return FLastSendData; }

    // Bytes received since the last gap that are not yet handed on.
    QByteArray rxPending() const;

    // Up to 9600 baud 62 ms, to 19200 41 ms, above 115200 20 ms, else 31 ms.
    static int ReadIntervalForBaud(quint32 baud);

    // Serial ports the system lists (names such as ttyUSB0; pseudo terminals
    // are never listed, callers may type any path).
    static QStringList ComPortNames();
    // Fills list with the port names; returns the index of name, or -1.
    static int GetComList(QStringList& list, const QString& name);

    // Names in value order: "None" "Odd" "Even" "Mark" "Space"; "_5" .. "_8";
    // "_1" "_1_5" "_2".
    static QStringList ParityNames();
    static QStringList ByteSizeNames();
    static QStringList StopBitsNames();
    // Fill list with the names and return the index of value (letter case
    // aside), or of the default name ("None", "_8", "_1") when value is none
    // of them.
    static int GetParityList(QStringList& list, const QString& value);
    static int GetByteSizeList(QStringList& list, const QString& value);
    static int GetStopBitsList(QStringList& list, const QString& value);
    // Name to value, letter case aside; -1 for an unknown name.
    static int StrToParity(const QString& name);
    static int StrToByteSize(const QString& name);
    static int StrToStopBits(const QString& name);
    // Name to value with the default for an unknown name.
    static TParity ParityFromStr(const QString& name);
    static TByteSize ByteSizeFromStr(const QString& name);
    static TStopBits StopBitsFromStr(const QString& name);
    static QString ParityToStr(TParity p);
    static QString ByteSizeToStr(TByteSize b);
    static QString StopBitsToStr(TStopBits s);

signals:
    // After each received block has been handled: in the loader and XModem
    // modes the block cut at a gap (or at 1024 bytes), in the Modbus and scan
    // modes every byte received since the previous gap (or the previous 1024).
    void blockReceived(const QByteArray& block);
    // Every piece of traffic: sent bytes, received frames, bytes that formed
    // no frame. The link's own log writer follows it.
    void traffic(const kvtio::TTrafficEvent& event);
    // The open port failed underneath (device unplugged, far end closed); the
    // link has closed it.
    void portLost(const QString& portName);

private:
    void stopPort();
    void resetReceive();
    void onReadyRead();
    void onGap();
    void onPortError(int error);
    void closeLostPort(quint64 generation);
    void modbusBytes(const QByteArray& bytes);
    void endModbusBurst(bool atGap);
    void deliverFrames();
    void handleBlock(const QByteArray& block);
    void logTraffic(const TTrafficEvent& e);
    bool modbusMode() const;

    QSerialPort* FPort;
    QTimer* FGapTimer;
    bool FOpenStatus = false;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    TrModbusRtuSend FLastSendData{};

    QString FPortName = QStringLiteral("ttyS0");
    quint32 FBaudRate = 9600;
    TParity FParity = TParity::None;
    TByteSize FByteSize = TByteSize::_8;
    TStopBits FStopBits = TStopBits::_1;
    int FReadIntervalMs = 62;

    quint64 FOpenGeneration = 0;  // tells a stale port-failure report from a current one
    bool FLostReported = false;

    RtuReplyCutter FCutter;
    QByteArray FBurst;                // Modbus mode: bytes since the last gap or size cut
    qint64 FBurstSinceGap = 0;        // Modbus mode: bytes of earlier size cuts since the last gap
    QList<QByteArray> FFramesToDeliver;  // cut replies not yet handed on, in order
    QByteArray FBlock;                // loader and XModem modes: the block being received
    TSessionContext FOwnCtx;
    TSessionContext* FCtx = &FOwnCtx;
    ILineConsumer* FConsumer = nullptr;
    QString FLastError;
};

}  // namespace kvtio
