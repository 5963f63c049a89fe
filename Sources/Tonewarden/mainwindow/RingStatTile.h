#pragma once

#include "Tonewarden/mainwindow/CardFrame.h"

class QLabel;

namespace tw {

class RingProgress;

// One stat tile of the activity canvas: a ring gauge with a symbol in the middle, a number
// and its caption. Main thread only.
class RingStatTile final : public CardFrame {
    Q_OBJECT
public:
    // What a tile shows.
    struct Content {
        QString label;
        QString value;
        double progress = 0;
        QColor ringColor;
        QString icon;
    };

    explicit RingStatTile(const Content& content, QWidget* parent = nullptr);

    void setContent(const Content& content);
    QString valueText() const;
    QString labelText() const;
    double progress() const;

private:
    RingProgress* ring_;
    QLabel* value_;
    QLabel* label_;
};

} // namespace tw
