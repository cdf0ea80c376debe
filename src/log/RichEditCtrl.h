#pragma once
// The communication log writer: head lines, colours, show-stream switch, line
// limit and a lock per entry.

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <mutex>

#include "log/LogPane.h"

namespace kvtio {

enum TeLineType : int { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum THexAscType : int { haHex, haAsc, haUnknow };
enum TeHeadType : int { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

// A small set of enumeration values, as a bit mask.
template <typename E>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= 1u << int(e);
    }
    constexpr bool contains(E e) const { return bits_ & (1u << int(e)); }
    constexpr EnumSet& operator<<(E e) {
        bits_ |= 1u << int(e);
        return *this;
    }
    constexpr void remove(E e) { bits_ &= ~(1u << int(e)); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    uint32_t bits_ = 0;
};
using TsetLineType = EnumSet<TeLineType>;
using TsetHeadType = EnumSet<TeHeadType>;

inline constexpr int LogLineLimit = 0xFFFFFF;

// Head text, colour and style of each kind of entry.
QString LineTypeHeadText(TeLineType t);
QString HexAscTag(THexAscType t);
bool IsTrafficLine(TeLineType t);

class TRichEditCtrl {
public:
    explicit TRichEditCtrl(ILogPane* pane, const QString& aWhois = QString());
    TRichEditCtrl(const TRichEditCtrl&) = delete;
    TRichEditCtrl& operator=(const TRichEditCtrl&) = delete;

    // The core operation: one entry of a head line (unless the head filter
    // yields none) and a message line asMd + asMsg, under the writer's lock.
    void AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois, THexAscType aHat,
                 const QString& asMd = QString());
    // The same with asMsg formatted by FormatText (%s, %d, ...) from args. The
    // formatting variants carry their own names: an overload would let a call
    // with one text argument, AddHint(fmt, {text}), bind to the source name.
    void AddLineFmt(const QString& asMsg, const QVariantList& args, TeLineType aLineType, const QString& asWhois,
                    THexAscType aHat, const QString& asMd = QString());

    void AddTx(const QString& sStr, THexAscType aHat = haHex, const QString& asMd = QString());
    void AddRxOk(const QString& sStr, THexAscType aHat = haHex, const QString& asMd = QString());
    void AddRxErr(const QString& sStr, THexAscType aHat = haHex, const QString& asMd = QString());
    void AddRxOther(const QString& sStr, THexAscType aHat = haHex, const QString& asMd = QString());
    void AddHint(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddWarn(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddOk(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    // Formatting variants: log.AddWarnFmt("port %s: %d bytes lost", {port, n});
    void AddHintFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois = QString(),
                    const QString& asMd = QString());
    void AddWarnFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois = QString(),
                    const QString& asMd = QString());
    void AddOkFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois = QString(),
                  const QString& asMd = QString());

    // Writes every line of the pane to a file in UTF-8: plain text
    // (abPlainText), or the rich form as HTML with colours and styles. The file
    // is replaced in one step. Does not take the writer's lock: the pane answers
    // for its own consistency.
    bool Save2File(const QString& asFileName, bool abPlainText) const;

    ILogPane* pane() const { return pane_; }

    TsetHeadType HeadFilter{htLineType, htWhois, htTime};
    int HeadFontSize = 8;
    int MsgFontSize = 24;
    THexAscType DataHexAscType = haHex;
    // Kept for completeness; entries are not filtered by kind.
    TsetLineType LineFilter;

    QString Whois() const;
    void setWhois(const QString& w);

private:
    QString eventWhois(const QString& aTmpWhois) const;

    ILogPane* pane_;
    mutable std::mutex lock_;
    QString whois_;
};

}  // namespace kvtio
