// The messages of the device path in the window's language: the engine's own
// texts (taken from the engine, not copied) in Chinese and in English.
#include <gtest/gtest.h>

#include <QSet>

#include "config/ConfigText.h"
#include "device/DeviceSession.h"
#include "device/SessionLink.h"
#include "i18n/MessageTable.h"
#include "log/MemoryLogPane.h"
#include "upgrade/FwStatus.h"

using namespace kvtio;

namespace {

// The message line the session's last warning wrote.
QString lastMessage(const MemoryLogPane& pane) {
    // entries() is taken once into a local, so isEmpty() and last() look at the same list.
    const auto entries = pane.entries();
    return entries.isEmpty() ? QString() : entries.last().text;
}

// One expected translation. The engine's text is the lookup key, and english is what LocalMessage
// must return outside Chinese mode.
struct TCase {
    QString engine;   // what the engine writes
    QString english;  // what an English window shows
};

}  // namespace

// Engine texts come from the engine's own constants and functions, so an engine text without a
// table row fails here. In Chinese mode LocalMessage must return the text unchanged, and otherwise
// the row's English.
TEST(MessageTable, EngineWarningsInBothLanguages) {
    MemoryLogPane pane;
    TDeviceSession session(&pane);
    QList<TCase> cases = {
        {WarnBadInput, QStringLiteral("The input is not valid!")},
        {WarnBadFormat, QStringLiteral("Wrong data format, please enter it again!")},
        {WarnTempRange, QStringLiteral("The temperature range is -100~200, please enter it again")},
        {WarnVoltRange, QStringLiteral("The voltage range is 0~10V, please enter it again")},
        {WarnCurrRange, QStringLiteral("The current range is 0~20mA, please enter it again")},
        {WarnChooseAction, QStringLiteral("Please choose the output action first")},
        {WarnChooseInput, QStringLiteral("Please choose the input first")},
        {LinkReasonText(TLinkReason::SerialClosed), QStringLiteral("The serial port is not open")},
        {LinkReasonText(TLinkReason::NotConnected),
         QStringLiteral("The device is not connected, please search for devices first")},
        {LinkReasonText(TLinkReason::NoDeviceId), QStringLiteral("Please choose a device ID first")},
        {TeStatusText(sFail), QStringLiteral("Upgrade failed")},
        {TeStatusText(sSucceed), QStringLiteral("Upgrade succeeded")},
        // with their variable parts
        {QStringLiteral("数据超时 01 03 00 00 00 0A "), QStringLiteral("Data timeout 01 03 00 00 00 0A ")},
        {QStringLiteral("已连接:127.0.0.1:28899"), QStringLiteral("Connected:127.0.0.1:28899")},
        {QStringLiteral("错误:1"), QStringLiteral("Error:1")},
    };
    // The session's own lines, as it writes them.
    session.link()->setDeviceIdText(QStringLiteral("254"));
    // The device id 254 lies above the accepted 1–253 range, so the session logs its range
    // warning. That logged line becomes the engine text of this case.
    cases.append({lastMessage(pane), QStringLiteral("The number is out of range (1-253)!")});
    // "zz" is not hexadecimal, so rawSend refuses it and logs the invalid-input warning, which
    // must translate like WarnBadInput.
    EXPECT_FALSE(session.rawSend(QStringLiteral("zz"), false));
    cases.append({lastMessage(pane), QStringLiteral("The input is not valid!")});
    // The help text spans several lines, and its translation must keep the line breaks.
    session.showCrcHelp();
    const QString help = lastMessage(pane);
    cases.append({help, QStringLiteral("Type the bytes to send (hexadecimal) into the box,\nthen send them as they are "
                                        "or with the CRC16 added,\nto send a Modbus command and see the reply")});

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.engine.toStdString());
        // An empty engine text means the session logged nothing for that step, so the case would
        // test nothing.
        ASSERT_FALSE(c.engine.isEmpty());
        EXPECT_EQ(LocalMessage(c.engine, true), c.engine);
        EXPECT_EQ(LocalMessage(c.engine, false), c.english);
    }
}

// Chinese texts are unique across rows, so each lookup has one answer. Every English text is
// non-empty.
TEST(MessageTable, EveryRowHasBothTextsAndOtherLinesPassUnchanged) {
    QSet<QString> seen;
    for (const TMessageText& m : MessageTable()) {
        const QString zh = QString::fromUtf8(m.Chinese);
        EXPECT_FALSE(seen.contains(zh)) << m.Chinese;
        seen.insert(zh);
        EXPECT_FALSE(QString::fromUtf8(m.English).isEmpty()) << m.Chinese;
        // Every English text is plain ASCII: nothing Chinese is left in it.
        for (QChar ch : QString::fromUtf8(m.English)) EXPECT_LT(ch.unicode(), 0x80) << m.English;
    }
    // Lines with no row pass through English mode unchanged: raw hex, text already in English, a
    // Chinese line without a row, and the empty string.
    for (const QString& s : {QStringLiteral("01 03 00 00 00 0A C5 CD"), QStringLiteral("Port is occupied"),
                             QStringLiteral("设备名称:模块"), QString()})
        EXPECT_EQ(LocalMessage(s, false), s);
}
