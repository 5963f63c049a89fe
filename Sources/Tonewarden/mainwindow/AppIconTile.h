#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Workspace.h"
#endif

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tw {

// An application's icon in a square with rounded corners, or, when it has none, a placeholder
// tile with the "app.fill" symbol. Each list gives the placeholder its own colours. Main
// thread only.
class AppIconTile final : public QWidget {
    Q_OBJECT

public:
    struct Placeholder {
        QColor fill;
        QColor symbol;
        qreal symbolSize = 0; // 0: half the tile
        bool dimsWithIcon = true; // the placeholder also takes the icon's opacity
    };

    AppIconTile(int size, qreal corner, Placeholder placeholder, QWidget* parent = nullptr);

    void setIcon(const std::optional<IconRef>& icon);
    // The icon's opacity (a switched-off row draws it at half).
    void setIconOpacity(qreal opacity);
    bool showsPlaceholder() const { return image_.isNull(); }

    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    qreal corner_;
    Placeholder placeholder_;
    std::optional<IconRef> ref_;
    QPixmap image_;
    qreal opacity_ = 1.0;
};

} // namespace tw
