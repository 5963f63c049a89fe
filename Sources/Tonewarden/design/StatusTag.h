#pragma once

#include "Tonewarden/design/FrameUnderlay.h"

#include <QColor>
#include <QWidget>

namespace tw {

class ClockSubscription;

// A small capsule label, optionally led by a dot or a live pulse. A tag whose accent is the
// secondary or tertiary text colour is neutral (grey text on a faint white capsule); every
// other accent colours the text, the capsule's tint and its outline. The text is shown
// verbatim as plain text. A pulse's frame repaints only the pulse, opaque over a copy of the
// tag drawn without it. Main thread only.
class StatusTag final : public QWidget {
    Q_OBJECT
public:
    StatusTag(const QString& text, const QColor& accent, bool showsDot = false, bool pulses = false,
        QWidget* parent = nullptr);

    void setText(const QString& text);
    void setAccent(const QColor& accent);
    // `pulses` only matters while `showsDot` is set.
    void setMarker(bool showsDot, bool pulses);

    QString text() const { return text_; }
    QColor accent() const { return accent_; }
    bool showsDot() const { return showsDot_; }
    bool pulses() const { return pulses_; }

    static bool isNeutralAccent(const QColor& accent);
    bool isNeutral() const { return isNeutralAccent(accent_); }
    QColor textColor() const;
    QColor fillColor() const;
    QColor outlineColor() const;
    // Whether a marker is drawn, and whether it is a live pulse.
    bool showsMarker() const { return showsDot_; }
    bool showsPulse() const { return showsDot_ && pulses_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();

    QString text_;
    QColor accent_;
    bool showsDot_;
    bool pulses_;
    ClockSubscription* clock_;
    FrameUnderlay underlay_;
};

} // namespace tw
