#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace tw {

class Transition;

// One row of the sidebar: an icon tile, the section's title and an optional count badge. It
// shows what its owner sets and reports clicks; selecting is the owner's. Assistive technology
// sees a page tab, selected while its section is shown. Main thread only.
class SidebarItem final : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItem(const QString& title, const QString& icon, const QColor& accent, QWidget* parent = nullptr);

    // The old and the new row spring together when `animated` and on screen; otherwise the
    // row takes its state at once.
    void setSelected(bool selected, bool animated = true);
    void setBadge(std::optional<int> badge);
    bool isSelected() const { return selected_; }
    std::optional<int> badge() const { return badge_; }
    QString title() const { return title_; }
    QString icon() const { return icon_; }
    bool isHovering() const { return hovering_; }
    // How selected the row is drawn now: 0 ... 1, springing after a change of selection.
    qreal selectionAmount() const;
    // The row background now: white at 0.04 when selected, the hover fill while hovered, else clear.
    QColor backgroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont titleFont() const;

    QString title_;
    QString icon_;
    QColor accent_;
    bool selected_ = false;
    std::optional<int> badge_;
    bool hovering_ = false;
    Transition* selection_;
};

} // namespace tw
