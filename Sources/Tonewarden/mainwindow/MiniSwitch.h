#pragma once

#include <QAbstractButton>

namespace tw {

// A small on/off switch that keeps no state of its own: it shows what it is given and reports
// the state the user asked for; the model's next refresh decides what it shows. Main thread
// only.
class MiniSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit MiniSwitch(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override { return QSize(28, 16); }

signals:
    // The user flipped the switch; `on` is the state asked for.
    void flipped(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

} // namespace tw
