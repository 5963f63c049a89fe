#pragma once

#include "Platform/Clock.h"

#include <QWidget>

#include <optional>

namespace tw {

class MixerPanel;
struct ShellEnvironment;

// The window around the mixer panel: a frameless popup that closes on a click outside it,
// placed under (or, without room, over) the status icon and kept on its screen. Where popups
// cannot be placed (a Wayland session) it is a small frameless window instead, which closes as
// the popup does when the user turns elsewhere (it loses activation). Either way Escape closes
// it, and it opens with the keyboard on its first control. It takes the panel's size and
// follows it as rows come and go. Main thread only.
class Popover final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { popup, window };
    // How long after an outside click closed the popover a click on the icon still counts as
    // that same click (which must not open it again).
    static constexpr Duration reopenGuard = std::chrono::milliseconds(300);

    Popover(ShellEnvironment& environment, Kind kind, QWidget* parent = nullptr);

    MixerPanel* panel() const { return panel_; }
    Kind kind() const { return kind_; }

    // Shows the popover hanging from `anchor` (screen coordinates) on the screen that holds it,
    // the keyboard on firstStop().
    void showAt(const QRect& anchor);
    // The first control Tab reaches in it.
    QWidget* firstStop() const;
    // Closes it on the icon's own click, which a next click may reopen at once.
    void closeFromIcon();
    // Whether something else (a click outside) hid it within reopenGuard before `now`.
    bool closedRecently(MonotonicTime now) const;

    // The top-left corner for a popover of `size` under `anchor`, centred on it, moved above
    // when there is no room below, and kept inside `available`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToPanel();

    ShellEnvironment& env_;
    Kind kind_;
    MixerPanel* panel_;
    std::optional<MonotonicTime> closedAt_;
    QRect anchor_;
};

} // namespace tw
