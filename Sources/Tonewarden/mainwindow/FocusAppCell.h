#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Workspace.h"
#endif
#include "Tonewarden/design/TileButton.h"

#include <QPixmap>

#include <optional>
#include <string>

namespace tw {

class StyledButton;

// One tile of the focus application chooser: the application's icon (or, for "None", a
// muted-speaker tile) with its name under it. The selected tile has a blue outline and a
// checkmark badge; an added application that is not selected offers a remove button while
// the pointer is over it (from the keyboard: Delete while it has the focus). Main thread only.
class FocusAppCell final : public TileButton {
    Q_OBJECT

public:
    // `bundleID` absent: the "None" tile.
    FocusAppCell(std::optional<std::string> bundleID, const QString& name, const std::optional<IconRef>& icon,
        QWidget* parent = nullptr);

    void setState(bool isSelected, bool canRemove);

    const std::optional<std::string>& bundleID() const { return bundleID_; }
    const QString& name() const { return name_; }
    bool isSelected() const { return selected_; }
    bool canRemove() const { return canRemove_; }
    bool showsRemoveButton() const;
    StyledButton* removeButton() const { return remove_; }
    bool showsIcon() const { return !icon_.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    QPainterPath focusOutline() const override;

private:
    void refreshChrome();

    std::optional<std::string> bundleID_;
    QString name_;
    QPixmap icon_;
    bool selected_ = false;
    bool canRemove_ = false;
    StyledButton* remove_;
};

} // namespace tw
