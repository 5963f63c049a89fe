#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;

namespace tw {

class AddFocusAppCell;
class AppPicker;
class FocusAppCell;
class FocusOrder;
struct MainWindowContext;

// "Keep this app playing during focus": a row of application tiles of which the selected one
// stays audible during a focus block. It offers the mixer's applications and those the user
// added (saved by the state), a "None" tile, a remove button on added ones and an "Add app"
// tile that opens the application picker; a picked application is added and chosen.
//
// Threads: main thread only.
class FocusAppChooser final : public QWidget {
    Q_OBJECT

public:
    FocusAppChooser(MainWindowContext& context, QWidget* parent = nullptr);
    ~FocusAppChooser() override;

    // The bundle IDs offered: the mixer's in list order, then the added ones, each once,
    // ordered by display name (ties keep that order).
    std::vector<std::string> candidates() const;

    void refresh();

    // --- Actions
    // A tile's click: choose it, or clear the choice when it is the chosen one; "None" clears.
    void tap(const std::optional<std::string>& bundleID);
    void remove(const std::string& bundleID);
    void openPicker();
    void addPicked(const std::string& bundleID);
    AppPicker* picker() const;

    // --- What the chooser shows
    FocusAppCell* noneCell() const { return none_; }
    FocusAppCell* cell(const std::string& bundleID) const;
    // The bundle IDs of the application tiles, in the order shown.
    std::vector<std::string> cellOrder() const;
    AddFocusAppCell* addCell() const { return add_; }

private:
    MainWindowContext& context_;
    QHBoxLayout* tiles_;
    std::unique_ptr<FocusOrder> tilesFocus_;
    FocusAppCell* none_;
    AddFocusAppCell* add_;
    std::map<std::string, FocusAppCell*> cells_;
    QPointer<AppPicker> picker_;
};

} // namespace tw
