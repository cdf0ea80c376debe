/*
 * Turns the engine's fixed Chinese messages into English for display. The table is indexed once
 * into an exact hash for whole messages and a list of prefixes for messages with a variable tail.
 * LocalMessage hands a text back unchanged when Chinese is wanted, when it is empty or when it
 * starts with an ASCII character. Otherwise it tries the exact hash and then each prefix in table
 * order. The overload without a flag asks CurrentLanguageIsChinese on each call.
 */
#include "i18n/MessageTable.h"

#include <QHash>

#include "i18n/ResStrings.h"

namespace kvtio {

namespace {

// Chinese as the engine writes it, English as the window shows it.
const TMessageText kMessages[] = {
    // edits refused by the grid, the report area and the logic rows
    {"输入的字符不合理！", "The input is not valid!"},
    {"数据格式错误，请重新输入！", "Wrong data format, please enter it again!"},
    {"温度范围为-100~200，请重新输入", "The temperature range is -100~200, please enter it again"},
    {"电压范围为0~10V，请重新输入", "The voltage range is 0~10V, please enter it again"},
    {"电流范围为0~20mA，请重新输入", "The current range is 0~20mA, please enter it again"},
    {"请先选择输出动作", "Please choose the output action first"},
    {"请先选择输入寄存器", "Please choose the input first"},
    // the link
    {"串口未打开", "The serial port is not open"},
    {"设备未连接，请先搜索设备", "The device is not connected, please search for devices first"},
    {"请先选择设备ID", "Please choose a device ID first"},
    {"输入的数字超出了范围（1-253）！", "The number is out of range (1-253)!"},
    {"已连接:", "Connected:", true},
    {"错误:", "Error:", true},
    // replies
    {"数据异常", "Data error"},
    {"数据超时 ", "Data timeout ", true},
    {"自动刷新已停止，连接已断开：", "Automatic refresh stopped, the link was lost: ", true},
    {"自动刷新已停止，无法连接：", "Automatic refresh stopped, cannot connect to ", true},
    // the raw-send tool's "?"
    {"请在输入框内填写您要计算CRC16码的字串,\n然后,选择是否加校验发送,即可发送modbus\n命令，并得到返回值",
     "Type the bytes to send (hexadecimal) into the box,\nthen send them as they are or with the CRC16 added,\n"
     "to send a Modbus command and see the reply"},
    // the serial upgrade's states
    {"未开始", "Not started"},
    {"请耐心等待", "Please wait patiently"},
    {"串口打开失败", "Serial port open failed"},
    {"请重新上电", "Please power the module off and on again"},
    {"升级成功", "Upgrade succeeded"},
    {"升级失败", "Upgrade failed"},
};

// Entries without Prefix go into exact; entries with Prefix go into prefixes, which keeps table
// order so that the first matching beginning wins.
struct TIndex {
    QHash<QString, QString> exact;  // Chinese -> English
    QList<QPair<QString, QString>> prefixes;
};

// Built on the first call through a function-local static, so later calls reuse the same index.
const TIndex& index() {
    static const TIndex idx = [] {
        TIndex i;
        for (const TMessageText& m : kMessages) {
            const QString zh = QString::fromUtf8(m.Chinese);
            const QString en = QString::fromUtf8(m.English);
            // For example, "错误:" followed by a code is matched by its beginning: "错误:5" becomes
            // "Error:" + "5".
            if (m.Prefix) i.prefixes.append({zh, en});
            else i.exact.insert(zh, en);
        }
        return i;
    }();
    return idx;
}

}  // namespace

// The span views the static array; its texts stay UTF-8 C strings.
std::span<const TMessageText> MessageTable() { return kMessages; }

QString LocalMessage(const QString& text, bool chinese) {
    // The empty check must come before text.at(0) below.
    if (chinese || text.isEmpty()) return text;
    // Most lines are frames and English events: one look at the first
    // character keeps them cheap.
    const QChar first = text.at(0);
    // Every Chinese entry of the table starts with a non-ASCII character, so a text with an ASCII
    // first character can never match.
    if (first.unicode() < 0x80) return text;
    const TIndex& idx = index();
    const auto it = idx.exact.constFind(text);
    if (it != idx.exact.constEnd()) return *it;
    for (const auto& [zh, en] : idx.prefixes)
        if (text.startsWith(zh)) return en + text.mid(zh.size());
    return text;
}

// The language is read at each call, so a switch takes effect on the next message.
QString LocalMessage(const QString& text) { return LocalMessage(text, CurrentLanguageIsChinese()); }

}  // namespace kvtio
