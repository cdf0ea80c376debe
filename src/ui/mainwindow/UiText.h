#pragma once
// Captions of the windows: the current text of a named resource string, or the
// window design's own caption while the resource table lacks the name.

#include <QString>

#include "i18n/ResStrings.h"

namespace kvtio {

inline QString ResText(const char* name, const QString& designCaption) {
    const QString text = GetResString(name);
    return text.isEmpty() ? designCaption : text;
}

}  // namespace kvtio
