#pragma once
// The dark palette the program uses where the desktop offers none
// (KVTIO_PALETTE=dark), and the screenshots and galleries take.

#include <QPalette>

namespace kvtio {

QPalette DarkPalette();

}  // namespace kvtio
