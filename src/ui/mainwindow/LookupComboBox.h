#pragma once
// A drop-down whose list is a table of several columns (the device lists):
// the open list is as wide as its columns need, whatever the width of the
// closed box, so addresses, names, MACs and ids show uncut.

#include <QComboBox>

namespace kvtio {

class TLookupComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    // The width the open list needs: every column at its contents' width
    // (and its title's), plus the list's frame and vertical scroll bar.
    int popupWidthNeeded() const;

    void showPopup() override;
};

}  // namespace kvtio
