#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Workspace.h"
#include "Tonewarden/integrations/InstalledApp.h"
#endif
#include "Tonewarden/design/TileButton.h"

#include <optional>

class QLabel;

namespace tw {

class AppIconTile;
class SymbolView;


// One application in the picker: icon, name and bundle ID, then "Added" (dimmed, not
// clickable) or the add symbol. Main thread only.
class AppPickerRow final : public TileButton {
    Q_OBJECT

public:
    AppPickerRow(const InstalledApp& app, bool added, const std::optional<IconRef>& icon, QWidget* parent = nullptr);

    const InstalledApp& app() const { return app_; }
    bool isAdded() const { return added_; }
    QString nameText() const;
    QString badgeText() const;

private:
    InstalledApp app_;
    bool added_;
    QLabel* name_;
    QLabel* badge_ = nullptr;
};

} // namespace tw
