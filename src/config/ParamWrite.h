#pragma once
// Parameter-grid writes: the committed texts of a row's editors become one
// function code 16 request for the row's whole register block, or a warning.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "config/ConfigText.h"
#include "device/DataBind.h"

namespace kvtio {

// The values of a row's editors, in editor order. nullopt is an editor that
// holds no value at all (never edited, or cleared to null); an empty text is a
// value.
using TEditorValues = std::array<std::optional<QString>, 4>;

// The request for an edit of the row bound to rowBinding (its StartAddr, Len
// and DataType are used), addressed to devId. edited is the index of the
// editor the user changed; the other editors supply the rest of a
// multi-editor row. Outcomes:
//  - Ready: a function 16 write of the row's Len registers at its StartAddr;
//  - Refused with "输入的字符不合理！" or "数据格式错误，请重新输入！";
//  - Ignored: a choice, address or serial-settings editor without a value;
//  - NoRule: the kind is not written from the grid.
TEncoded encodeGridWrite(const TDataBind& rowBinding, uint8_t devId, const TEditorValues& editors,
                         int edited = 0);

// The data bytes alone (2 x len of them) for one kind; same outcomes.
TEncodedData encodeGridData(TDtaType kind, uint16_t len, const TEditorValues& editors, int edited = 0);

// UTF-8 of text cut to the longest prefix of at most maxBytes bytes that ends
// on a whole character.
QByteArray Utf8Prefix(const QString& text, int maxBytes);

// The rows whose value is a password: shown masked and printed as "********"
// unless asked for.
bool IsPasswordRow(const QString& rowName);

// What a row of the kind accepts, in words, for command-line help:
// "text, up to 32 bytes of UTF-8", "0 to 65535", "a.b.c.d" and so on.
QString GridWriteHint(TDtaType kind, uint16_t len);

// The line-control byte of a serial-settings row: data bits, stop bits and
// parity as a 16550-compatible UART holds them.
uint8_t LineControlByte(const QString& parity, const QString& dataBits, const QString& stopBits);

// The 32 bits of value as "0" and "1", most significant first.
QString IntToBin(uint32_t value);
// Each decimal digit of value as the last four characters of IntToBin of the
// digit, joined: 12 gives "00010010". Negative values give an empty text.
QString inttobcd(int32_t value);

// A command-line row assignment "ROW=V[,V...]": the row name and its editor
// values in order. A value in double quotes may hold commas; two double quotes
// inside a quoted value stand for one. nullopt when there is no "=" or no name,
// or a quote is not closed.
struct TRowAssignment {
    QString Row;
    QStringList Values;
};
std::optional<TRowAssignment> ParseRowAssignment(const QString& text);

// The editor values of an assignment for encodeGridWrite (editors beyond the
// given values hold none).
TEditorValues EditorValuesOf(const QStringList& values);

// The numbered choices a caption lists in its last parentheses (ASCII or
// full-width), in the caption's own language: "Rs485 mode(1.master 2.slave)"
// gives 1 "master", 2 "slave"; "注册包（1.KVT云 2.MAC 3.自定义 4.关闭）" gives
// 1 "KVT云" up to 4 "关闭"; "(1:ON 0:OFF)" gives 1 "ON", 0 "OFF". A number
// and its text are joined by "." or ":"; a range such as "(1-253)" is no
// choice. Empty when the caption lists none.
QList<QPair<int, QString>> CaptionChoices(const QString& caption);

// The numbered choices a row's caption lists ("Rs485 mode(1.master 2.slave)"
// gives 1 "master", 2 "slave"), as words of the built-in English caption:
// lower case, hyphens between words ("kvt-cloud", "fixed-point"). Empty for
// a row whose caption lists none.
QList<QPair<int, QString>> RowChoices(int productType, const QString& rowName);
// A value of such a row given as one of its words, or as the start of only
// one of them, becomes the choice's number; any other value stays as it is.
QString ChoiceValueOf(int productType, const QString& rowName, const QString& value);

}  // namespace kvtio
