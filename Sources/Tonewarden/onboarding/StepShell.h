#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tw {

// The frame of every step of the first-run window: the step's elements stacked top to
// bottom, each centred across the full width, with 36 points of margin on the sides and
// above and 28 below. Main thread only.
class StepShell : public QWidget {
    Q_OBJECT
public:
    explicit StepShell(qreal spacing, QWidget* parent = nullptr);

    // Appends an element, centred (the shell takes ownership).
    void addElement(QWidget* element);
    // Appends an element as wide as the shell allows, up to its maximum width, centred.
    void addWideElement(QWidget* element);
    // Empty space below the last element added.
    void addSpaceBelow(int points);
    qreal spacing() const { return spacing_; }

    static constexpr int sideMargin = 36;
    static constexpr int topMargin = 36;
    static constexpr int bottomMargin = 28;

private:
    qreal spacing_;
    QVBoxLayout* layout_;
};

} // namespace tw
