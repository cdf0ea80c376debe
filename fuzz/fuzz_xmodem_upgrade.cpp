// The serial firmware upgrade against any bytes a module (or line noise) may
// send: the loader dialogue and the XModem sender behind it.
//
// Bytes 0-1 give the image size (0 to 4095), byte 2 how the upgrade starts.
// The rest is a script of received chunks, lone answer bytes, loader prompts
// and transmit steps. Everything written must be a prompt answer, a well-formed
// block of the image, EOT or CAN CAN; blocks go out in order (a block is the
// one sent last again, or the next one); progress only grows within 0 to 100;
// the end comes at most once.

#include <QByteArray>
#include <QCoreApplication>

#include "FuzzSupport.h"
#include "upgrade/FwUpgrade.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

const QByteArray kMenu("\r\nBoot\r\n'F': update firmware\r\n>");
const QByteArray kConfirm("Sure to update, 'Y' or 'N'\r\n>");

struct Watch {
    QByteArray image;
    int lastBlock = 0;  // sequence number of the block sent last
    int progress = 0;
    int ends = 0;
    bool cancelled = false;

    void written(const QByteArray& b) {
        if (b == "H" || b == "F" || b == "Y") return;
        if (b == QByteArray(1, char(XmEOT))) {
            KVTIO_FUZZ_CHECK(lastBlock == XModemBlockCount(image.size()));
            return;
        }
        if (b == QByteArray(2, char(XmCAN))) {
            cancelled = true;
            return;
        }
        KVTIO_FUZZ_CHECK(b.size() == XModemBlockSize);
        KVTIO_FUZZ_CHECK(uint8_t(b[0]) == XmSOH);
        const uint8_t number = uint8_t(b[1]);
        KVTIO_FUZZ_CHECK(uint8_t(b[2]) == uint8_t(255 - number));
        const uint16_t crc = CalCrc(b, 3, XModemDataSize);
        KVTIO_FUZZ_CHECK(uint8_t(b[131]) == crc >> 8 && uint8_t(b[132]) == (crc & 0xFF));
        const int k = number == uint8_t(lastBlock) ? lastBlock : lastBlock + 1;
        KVTIO_FUZZ_CHECK(number == uint8_t(k) && k >= 1);
        KVTIO_FUZZ_CHECK(b.mid(3, XModemDataSize) ==
                         XModemPadded(image).mid((k - 1) * XModemDataSize, XModemDataSize));
        lastBlock = k;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    Watch w;
    const int imageSize = in.u16() % 4096;
    w.image = QByteArray(imageSize, '\0');
    for (int i = 0; i < imageSize; ++i) w.image[i] = char(i * 7 + 3);
    const uint8_t how = in.byte();

    TFwUpgrade up;
    up.dialog()->setBlockGapMs(0);  // every chunk is a block: no timer needed
    QObject::connect(&up, &TFwUpgrade::writeRequested, [&](const QByteArray& b) { w.written(b); });
    QObject::connect(&up, &TFwUpgrade::progressChanged, [&](int p) {
        KVTIO_FUZZ_CHECK(p >= 0 && p <= 100 && p > w.progress);
        w.progress = p;
    });
    QObject::connect(&up, &TFwUpgrade::finished, [&](bool ok) {
        ++w.ends;
        KVTIO_FUZZ_CHECK(w.ends == 1);
        KVTIO_FUZZ_CHECK(ok != w.cancelled);
        KVTIO_FUZZ_CHECK(up.sender()->queue().empty());
        if (ok) KVTIO_FUZZ_CHECK(w.progress == (imageSize ? 100 : 0));
    });
    up.sender()->setMaxAttempts(1 + how % 4);
    up.setImage(w.image);
    if (how & 0x10)
        up.startTransferOnly();
    else
        up.start((how & 0x20) != 0);

    static const char answers[] = {char(XmACK), char(XmNAK), 'C', char(XmCAN), char(XmEOT), 'H', '\0'};
    while (!in.empty()) {
        switch (in.byte() % 6) {
            case 0:
                up.bytesReceived(in.bytes(in.byte() % 48));
                break;
            case 1:
                up.bytesReceived(QByteArray(1, answers[in.byte() % sizeof answers]));
                break;
            case 2:
                up.sender()->TransmitStep();
                break;
            case 3:
                up.bytesReceived(in.byte() % 2 ? kMenu : kConfirm);
                break;
            case 4:
                up.dialog()->handleBlock(in.bytes(in.byte() % 48));
                break;
            case 5:
                // A run of acknowledged blocks.
                for (int n = in.byte() % 16; n > 0; --n) up.bytesReceived(QByteArray(1, char(XmACK)));
                break;
        }
        KVTIO_FUZZ_CHECK(up.progress() == w.progress);
    }
    return 0;
}
