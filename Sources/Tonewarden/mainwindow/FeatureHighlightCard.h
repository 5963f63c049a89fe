#pragma once

#include "Tonewarden/mainwindow/CardFrame.h"

class QLabel;

namespace tw {

class StatusTag;

// One feature of the program: its symbol badge, a state pill lit in the feature's colour
// while active, its title and a description of up to three lines. The builder decides every
// text; the card lightens under the pointer. Main thread only.
class FeatureHighlightCard final : public CardFrame {
    Q_OBJECT
public:
    static constexpr int minimumCardHeight = 150;

    FeatureHighlightCard(const QString& icon, const QColor& accent, const QString& title,
        const QString& description, QWidget* parent = nullptr);

    void setState(const QString& state, bool isActive);
    QString stateText() const;
    bool isActive() const { return active_; }
    const StatusTag* tag() const { return tag_; }

private:
    QColor accent_;
    StatusTag* tag_;
    bool active_ = false;
};

} // namespace tw
