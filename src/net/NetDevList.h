#pragma once
// The list of found modules that the main window shows in its network device
// box and the command-line front end prints: four text columns of at most 20
// characters, DevIP (the key), DevName, DevMAC and DevID.

#include <QString>
#include <QVector>

#include "util/SessionContext.h"

#include "net/Device.h"

namespace kvtio {

struct TNetDevRow {
    QString DevIP, DevName, DevMAC, DevID;
};

class TNetDevList {
public:
    static constexpr int ColumnWidth = 20;

    // Appends the device's address, name, MAC and device id, each cut to 20
    // characters; returns the new row count.
    int AddDev(const TDevice& device);
    void Clear() { rows_.clear(); }
    int Count() const { return int(rows_.size()); }
    const TNetDevRow& Row(int i) const { return rows_[i]; }

    // The first row whose DevIP is ip, or -1.
    int FindByIp(const QString& ip) const;
    // DevID of the row of ip as a whole number; 0 when ip is not listed.
    int DevIdOf(const QString& ip) const;

    // Choosing ip in the device box: when it is listed, its DevID becomes the
    // session's device id and ip the module address; true then.
    bool Select(const QString& ip, TSessionContext& ctx) const;

private:
    QVector<TNetDevRow> rows_;
};

}  // namespace kvtio
