/*
 * Keeps the device box rows as truncated text copies and looks them up by address.
 */
#include "net/NetDevList.h"

#include "util/TextUtils.h"

namespace kvtio {

int TNetDevList::AddDev(const TDevice& device) {
    rows_.push_back({device.DsIp.left(ColumnWidth), device.DsName.left(ColumnWidth), device.DsMac.left(ColumnWidth),
                     device.DsVer.left(ColumnWidth)});
    return Count();
}

int TNetDevList::FindByIp(const QString& ip) const {
    for (int i = 0; i < Count(); ++i)
        if (rows_[i].DevIP == ip) return i;
    return -1;
}

int TNetDevList::DevIdOf(const QString& ip) const {
    const int row = FindByIp(ip);
    // An unlisted ip and a DevID that is not a whole number both give 0.
    return row < 0 ? 0 : StrToIntDef(rows_[row].DevID, 0);
}

bool TNetDevList::Select(const QString& ip, TSessionContext& ctx) const {
    const int row = FindByIp(ip);
    // ctx is left untouched when ip is not listed.
    if (row < 0) return false;
    ctx.DevId = StrToIntDef(rows_[row].DevID, 0);
    ctx.DevIp = ip;
    return true;
}

}  // namespace kvtio
