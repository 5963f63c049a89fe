#pragma once

#include "Tonewarden/design/TileButton.h"

namespace tw {

// The last tile of the focus application chooser: a dashed square with a plus, "Add app".
// Main thread only.
class AddFocusAppCell final : public TileButton {
    Q_OBJECT

public:
    explicit AddFocusAppCell(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath focusOutline() const override;
};

} // namespace tw
