#pragma once

#include "Tonewarden/mainwindow/RingStatTile.h"

#include "Platform/Workspace.h"
#include "TonewardenCore/Models.h"

#include <QWidget>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tw {

struct MainWindowContext;
class CoalescedRefresh;

// The canvas of the Activity section: a read-only dashboard of four stat tiles (playing now,
// listed, saved profiles, auto-duck triggers) and the list of every tracked application,
// marked live or idle. It follows AppState and changes nothing. Main thread only.
class ActivityCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit ActivityCanvas(MainWindowContext& context, QWidget* parent = nullptr);

    // The four tiles for these counts, in order.
    static std::vector<RingStatTile::Content> tiles(std::size_t live, std::size_t apps, std::size_t profiles,
        std::size_t triggers);

    const std::vector<RingStatTile*>& statTiles() const { return tiles_; }
    bool showsEmptyState() const;
    // The tracked rows in order: name and status ("live" or "idle").
    std::vector<std::pair<QString, QString>> rows() const;
    // Whether the row of this application shows an icon.
    bool rowShowsIcon(const std::string& bundleID) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* icon = nullptr;
        QLabel* name = nullptr;
        QWidget* live = nullptr;
        QLabel* idle = nullptr;
        std::optional<IconRef> iconRef; // what the icon shows, so it is decoded only on a change
    };

    void refresh();
    void layoutTiles();
    Row makeRow();

    MainWindowContext& context_;
    QGridLayout* grid_;
    std::vector<RingStatTile*> tiles_;
    int columns_ = 0;
    QWidget* emptyState_;
    QWidget* list_;
    QVBoxLayout* rowsLayout_;
    std::vector<Row> rows_;
    std::vector<std::string> rowIDs_;
    CoalescedRefresh* refresh_;
};

} // namespace tw
