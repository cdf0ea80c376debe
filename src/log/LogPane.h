#pragma once
// What a log writer needs of the pane it appends to. The windows implement it
// over a text widget; the command-line front end and the tests over memory or a
// stream. Keeping the writer on this interface keeps the engine free of widgets.

#include <cstdint>
#include <QString>
#include <QStringList>

namespace kvtio {

struct LogLineStyle {
    // 0xRRGGBB; meaningful only when hasColor is set, else the system
    // window-text colour.
    uint32_t rgb = 0;
    bool hasColor = false;
    bool bold = false;
    int pointSize = 12;
};

class ILogPane {
public:
    virtual ~ILogPane() = default;
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
    // Bracket around one entry: the pane repaints once when it closes.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    // One line (it may itself hold line breaks) in the given style.
    virtual void appendLine(const QString& text, const LogLineStyle& style) = 0;
    // Show the last line; may be carried out after the call returns.
    virtual void scrollToEnd() {}
    // All lines as plain text, and as HTML with colours and styles.
    virtual QStringList lines() const = 0;
    virtual QString html() const;
};

}  // namespace kvtio
