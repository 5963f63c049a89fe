#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif
#include "Tonewarden/design/TileButton.h"

namespace tw {

class AppState;

// The dashed tile after the last profile: captures the current mixer as a new profile
// ("Untitled <n+1>") and reports its ID. Main thread only.
class AddProfileTile final : public TileButton {
    Q_OBJECT

public:
    explicit AddProfileTile(AppState& state, QWidget* parent = nullptr);

    // The click: adds the profile and emits created() with its ID.
    void create();

signals:
    void created(const tw::Uuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
};

} // namespace tw
