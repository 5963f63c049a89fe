#pragma once

#include <QWidget>

namespace tw {

// A separator exactly 1 point high and as wide as offered, in the hairline colour.
// Main thread only.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tw
