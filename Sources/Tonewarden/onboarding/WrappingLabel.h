#pragma once

#include <QLabel>

namespace tw {

// Plain text that wraps onto as many lines as it needs and is never cut off. Its preferred
// width is its longest line, up to its maximum width, so a layout that centres it keeps it
// centred; its height always follows the width it is given. Main thread only.
class WrappingLabel final : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString& text, const QFont& font, const QColor& color,
        Qt::Alignment alignment, QWidget* parent = nullptr);

    // Letter spacing in points (negative tightens).
    void setTracking(qreal tracking);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    int preferredWidth() const;
};

} // namespace tw
