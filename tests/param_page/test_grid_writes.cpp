// Writes from the parameter grid against kvtio-sim: a value typed into a real
// editor and committed with Enter lands in the module's registers and a
// read-all shows it; a refused value sends nothing, warns and stays marked
// until the next read; a write without an answer is marked.

#include <QSignalSpy>

#include "EmbedFixture.h"

using namespace kvtio;
using namespace kvtio::test;

TEST(GridWrites, EnterWritesTheRowAndReadAllShowsIt) {
    START_PAGE(p, 11);
    ASSERT_TRUE(p.e.readAll());
    ASSERT_EQ(p.grid->value(QStringLiteral("device-name"), 0), QStringLiteral("IO-MODULE"));

    // The device name: 16 registers from 4232, the text and zeros.
    p.typeOver(p.lineEditor("device-name"), QStringLiteral("ABC"));
    ASSERT_TRUE(p.waitWrites(1));
    EXPECT_EQ(p.ended[0].Outcome, TRequestOutcome::Answered);
    QByteArray want = Hex("01 10 10 88 00 10 20 41 42 43");
    want.append(29, '\0');
    EXPECT_EQ(p.ended[0].Frame, want);
    EXPECT_FALSE(p.grid->isFailed(QStringLiteral("device-name"), 0));
    EXPECT_EQ(p.holding(4232), 0x4142);
    EXPECT_EQ(p.holding(4233), 0x4300);

    // An address row: WAN-IP, two registers from 4171.
    p.typeOver(p.lineEditor("wan-ip"), QStringLiteral("10.1.2.254"));
    ASSERT_TRUE(p.waitWrites(2));
    EXPECT_EQ(p.ended[1].Frame, Hex("01 10 10 4B 00 02 04 0A 01 02 FE"));
    EXPECT_EQ(p.holding(4171), 0x0A01);
    EXPECT_EQ(p.holding(4172), 0x02FE);

    // A fresh page over the same module reads the new values back.
    p.grid->setValue(QStringLiteral("device-name"), 0, QString());
    p.grid->setValue(QStringLiteral("wan-ip"), 0, QString());
    ASSERT_TRUE(p.e.readAll());
    EXPECT_EQ(p.grid->value(QStringLiteral("device-name"), 0), QStringLiteral("ABC"));
    EXPECT_EQ(p.grid->value(QStringLiteral("wan-ip"), 0), QStringLiteral("10.1.2.254"));
}

TEST(GridWrites, LeavingAChangedEditorCommitsOnce) {
    START_PAGE(p, 11);
    ASSERT_TRUE(p.e.readAll());
    QLineEdit* name = p.lineEditor("device-name");
    QLineEdit* ip = p.lineEditor("wan-ip");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Site 7"));
    ip->setFocus();  // leaving the editor commits it
    ASSERT_TRUE(p.waitWrites(1));
    EXPECT_TRUE(p.idle());
    ASSERT_EQ(p.ended.size(), 1);
    EXPECT_EQ(p.ended[0].Outcome, TRequestOutcome::Answered);
    EXPECT_EQ(p.ended[0].Frame.mid(7, 6), QByteArray("Site 7"));
    // Leaving an editor the user did not change sends nothing.
    name->setFocus();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.ended.size(), 1);
}

TEST(GridWrites, RefusedValuesSendNothingAndStayMarkedUntilTheNextRead) {
    START_PAGE(p, 11);
    ASSERT_TRUE(p.e.readAll());
    const int ip0 = p.holding(4171), ip1 = p.holding(4172), port = p.holding(4214);
    QSignalSpy ends(p.writes, &TGridWrites::writeEnded);

    struct TCase {
        const char* row;
        const char* text;
        const char* warning;
        const char* english;
    };
    const TCase cases[] = {
        // An address part above 255 would configure another address.
        {"wan-ip", "192.168.1.300", "输入的字符不合理！", "The input is not valid!"},
        {"wan-ip", "192.168.1", "数据格式错误，请重新输入！", "Wrong data format, please enter it again!"},
        {"listen-port", "65536", "输入的字符不合理！", "The input is not valid!"},
        {"listen-port", "-1", "输入的字符不合理！", "The input is not valid!"},
    };
    const QString caption = p.lineEditor("listen-port")->toolTip();
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.text);
        QLineEdit* ed = p.lineEditor(c.row);
        ed->setFocus();
        const QString warning = QString::fromUtf8(c.warning);
        const int before = int(p.e.warnings().count(warning));
        const int n = int(ends.count());
        p.typeOver(ed, QString::fromUtf8(c.text));
        ASSERT_EQ(ends.count(), n + 1);
        EXPECT_EQ(ends.last().at(0).toString(), QLatin1String(c.row));
        EXPECT_TRUE(ends.last().at(3).toBool()) << "refused";
        EXPECT_EQ(int(p.e.warnings().count(warning)), before + 1);
        // The editor's tooltip names the reason, in the window's language
        // (none chosen: English).
        EXPECT_EQ(ed->toolTip(), QString::fromUtf8(c.english));
        // Leaving the refused cell warns no second time.
        (QLatin1String(c.row) == QLatin1String("wan-ip") ? p.lineEditor("listen-port") : p.lineEditor("wan-ip"))
            ->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(int(p.e.warnings().count(warning)), before + 1) << "warned once";
        EXPECT_EQ(ends.count(), n + 1);
        EXPECT_TRUE(p.grid->isFailed(QLatin1String(c.row), 0));
        EXPECT_EQ(p.grid->value(QLatin1String(c.row), 0), QString::fromUtf8(c.text)) << "the text stays";
        EXPECT_EQ(p.e.session->queueSize(), 0);
    }
    EXPECT_TRUE(p.ended.isEmpty()) << "nothing was sent";
    EXPECT_EQ(p.holding(4171), ip0);
    EXPECT_EQ(p.holding(4172), ip1);
    EXPECT_EQ(p.holding(4214), port);

    // The next read shows the module's values and lifts the marks.
    ASSERT_TRUE(p.e.readAll());
    EXPECT_FALSE(p.grid->isFailed(QStringLiteral("wan-ip"), 0));
    EXPECT_FALSE(p.grid->isFailed(QStringLiteral("listen-port"), 0));
    EXPECT_EQ(p.lineEditor("listen-port")->toolTip(), caption) << "the caption again";
    EXPECT_NE(p.grid->value(QStringLiteral("wan-ip"), 0), QStringLiteral("192.168.1"));
}

TEST(GridWrites, ClosedPortQueuesNothingAndWarns) {
    START_PAGE(p, 11);
    ASSERT_TRUE(p.e.readAll());
    p.e.session->closeSerial();
    p.typeOver(p.lineEditor("device-name"), QStringLiteral("X"));
    EXPECT_EQ(p.e.session->queueSize(), 0);
    EXPECT_GE(p.e.warnings().count(QStringLiteral("串口未打开")), 1);
    EXPECT_TRUE(p.ended.isEmpty());
}

TEST(GridWrites, AWriteWithoutAnAnswerIsMarked) {
    // Every request goes unanswered.
    START_PAGE(p, 11, QString(), Link::Pty, {QStringLiteral("--fault-noreply"), QStringLiteral("1")});
    p.e.session->master()->setTimeoutMs(120);
    QSignalSpy ends(p.writes, &TGridWrites::writeEnded);
    p.typeOver(p.lineEditor("listen-port"), QStringLiteral("28900"));
    ASSERT_TRUE(p.waitUntil([&] { return ends.count() == 1; }));
    EXPECT_EQ(ends.last().at(2).value<TRequestOutcome>(), TRequestOutcome::TimedOut);
    EXPECT_FALSE(ends.last().at(3).toBool());
    EXPECT_TRUE(p.grid->isFailed(QStringLiteral("listen-port"), 0));
    EXPECT_GE(p.e.warningsStartingWith(QStringLiteral("数据超时")), 1);

    // Enter again retries and lifts the mark while it is under way.
    p.typeOver(p.lineEditor("listen-port"), QString());
    EXPECT_FALSE(p.grid->isFailed(QStringLiteral("listen-port"), 0));
    ASSERT_TRUE(p.waitUntil([&] { return ends.count() == 2; }));
    EXPECT_TRUE(p.grid->isFailed(QStringLiteral("listen-port"), 0));
}

TEST(GridWrites, AnExceptionAnswerIsMarked) {
    START_PAGE(p, 11, QString(), Link::Pty, {QStringLiteral("--fault-exception"), QStringLiteral("4214")});
    QSignalSpy ends(p.writes, &TGridWrites::writeEnded);
    p.typeOver(p.lineEditor("listen-port"), QStringLiteral("28900"));
    ASSERT_TRUE(p.waitUntil([&] { return ends.count() == 1; }));
    EXPECT_EQ(ends.last().at(2).value<TRequestOutcome>(), TRequestOutcome::Exception);
    EXPECT_TRUE(p.grid->isFailed(QStringLiteral("listen-port"), 0));
    EXPECT_EQ(p.grid->value(QStringLiteral("listen-port"), 0), QStringLiteral("28900"))
        << "the value that did not land stays in view";
    EXPECT_GE(p.e.warnings().count(QStringLiteral("数据异常")), 1);
    // Another row still lands and is not marked.
    p.typeOver(p.lineEditor("device-name"), QStringLiteral("OK"));
    ASSERT_TRUE(p.waitUntil([&] {
        return ends.count() >= 2 &&
               ends.last().at(0).toString() != QStringLiteral("listen-port");
    }));
    EXPECT_EQ(ends.last().at(2).value<TRequestOutcome>(), TRequestOutcome::Answered);
    EXPECT_FALSE(p.grid->isFailed(QStringLiteral("device-name"), 0));
}

TEST(GridWrites, SerialSettingsRowTakesAllFourEditors) {
    START_PAGE(p, 11);
    ASSERT_TRUE(p.e.readAll());
    const QString row = QStringLiteral("rs485");
    ASSERT_EQ(p.grid->editorCount(row), 4);
    auto* parity = qobject_cast<QComboBox*>(p.grid->editor(row, 1));
    ASSERT_NE(parity, nullptr);
    // Picking an item from the list commits it.
    const int odd = parity->findText(QStringLiteral("ODD"));
    ASSERT_GE(odd, 0);
    parity->setCurrentIndex(odd);
    emit parity->activated(odd);
    ASSERT_TRUE(p.waitWrites(1));
    const TEditorValues v = TGridWrites::editorValues(*p.grid, row);
    const QByteArray data = p.ended[0].Frame.mid(7);
    EXPECT_EQ(p.ended[0].Frame.left(7), Hex("01 10 00 AE 00 02 04"));
    EXPECT_EQ(uint8_t(data[3]), LineControlByte(*v[1], *v[2], *v[3]));
    EXPECT_EQ(uint8_t(data[3]) & 0x38, 0x08) << "odd parity";
}
