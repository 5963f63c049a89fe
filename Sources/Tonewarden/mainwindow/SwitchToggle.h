#pragma once

#include <QAbstractButton>

namespace tw {

// The on/off switch of the preferences at the small control size: a capsule track that turns
// the accent colour when on, with a white knob. It has no label of its own. A click flips it
// and reports clicked(bool); what the switch then shows is up to the owner (setChecked), so a
// switch that mirrors the system can spring back. Main thread only.
class SwitchToggle final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tw
