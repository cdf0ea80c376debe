#pragma once
// The reply parser of the network search: one line of comma-separated fields
// from a module becomes a device of the collection.

#include <QString>
#include <QStringList>

#include "net/Device.h"

namespace kvtio {

// Splits a reply into fields. Only commas separate fields (blanks belong to
// them). A field that begins with a double quote runs to the matching closing
// quote and may hold commas; a doubled quote inside stands for one quote; text
// between the closing quote and the next comma is kept in the field. A comma
// at the very end adds one empty field. A NUL character ends the reply: modules
// with a fixed-size reply buffer pad it with zero bytes. An empty reply has no
// fields.
QStringList SplitReplyFields(const QString& text);

// The search side of a reply parser.
class IParseSearch {
public:
    virtual ~IParseSearch() = default;
    // A new device from a reply, or nullptr when the reply is not a valid one.
    virtual TDevice* AddNewDev(TDevices& devices, const QString& text, const TUdpBinding& binding) = 0;
};

class TMultiOrderParse : public IParseSearch {
public:
    // Made for the search word the transceiver sends.
    explicit TMultiOrderParse(const QString& searchWord = QString()) : FSearchWord(searchWord) {}

    // Exactly four fields (IP, MAC, name, device id) go to TDevices::AddEx;
    // anything else yields nullptr.
    TDevice* AddNewDev(TDevices& devices, const QString& text, const TUdpBinding& binding) override;

    QString SearchWord() const { return FSearchWord; }

private:
    QString FSearchWord;
};

}  // namespace kvtio
