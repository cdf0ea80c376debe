#include "ui/grid/RowControls.h"

#include "device/RowIds.h"

namespace kvtio {

// The window's row names are the names version 1 configuration files used,
// which the row table keeps for reading those files.
QString RowControlName(const QString& rowKey) {
    const TRowInfo* r = FindRowInfo(rowKey);
    return r && r->key() == rowKey ? r->legacyName() : rowKey;
}

QString RowKeyOfControl(const QString& controlName) {
    const TRowInfo* r = FindRowInfo(controlName);
    return r && r->legacyName() == controlName ? r->key() : controlName;
}

}  // namespace kvtio
