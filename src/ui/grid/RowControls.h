#pragma once
// The names the window gives the controls of a grid row. The engine knows a
// row by its key ("wan-ip"); the window names the row's editor strip
// "cxMultiEditorRowWanIP" and lists its captions in the caption table under
// that name. This file is the one place where the two meet.

#include <QString>

namespace kvtio {

// The object name of the row's editor strip (the key itself for a row the
// table does not know).
QString RowControlName(const QString& rowKey);
// The row key of a control name (the name itself for a row the table does
// not know).
QString RowKeyOfControl(const QString& controlName);

}  // namespace kvtio
