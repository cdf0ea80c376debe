#pragma once
// The messages the windows show or log (warnings of the device path, the raw
// send tool's help, the serial upgrade's states) in the window's language.
//
// The engine writes its warnings with their fixed Chinese texts (the command
// line, the settings and the tests know them so); a window passes every text
// it shows through LocalMessage, which gives the English text when the window
// is not Chinese. A message with a variable part (a frame, an address, an error
// code) is matched by its fixed beginning and keeps the rest as it came.

#include <QString>
#include <span>

namespace kvtio {

struct TMessageText {
    const char* Chinese;  // the text as the engine writes it
    const char* English;
    // true: Chinese is the fixed beginning of the message, the rest is kept.
    bool Prefix = false;
};

// Every message of the table.
std::span<const TMessageText> MessageTable();

// text in Chinese (chinese) or in English. Texts the table does not know, and
// texts already in English, come back unchanged. Lines of several messages
// (the help text holds line breaks) are matched as a whole.
QString LocalMessage(const QString& text, bool chinese);
// The same in the language in force (CurrentLanguageIsChinese()).
QString LocalMessage(const QString& text);

}  // namespace kvtio
