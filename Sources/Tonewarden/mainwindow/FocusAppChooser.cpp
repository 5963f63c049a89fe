/*
 * Keeps a row of tiles in step with the state. refresh() builds the candidate list from the
 * mixer's applications and the added ones, reuses or creates one FocusAppCell per bundle ID, and
 * places these tiles between the fixed "None" tile and the "Add app" tile. Clicks, remove requests
 * and picks only write to the state (the chosen bundle ID and the set of added IDs). The tiles
 * change when refresh() next runs, which FocusCanvas calls on the state's change signals. The
 * picker sits in a guarded pointer, so at most one is open.
 */
#include "Tonewarden/mainwindow/FocusAppChooser.h"

#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/mainwindow/AddFocusAppCell.h"
#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/DisplayNameOrder.h"
#include "Tonewarden/mainwindow/FocusAppCell.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/shell/KeyedWidgets.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

namespace tw {

FocusAppChooser::FocusAppChooser(MainWindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(CanvasText::label(QStringLiteral("Keep this app playing during focus"), Font::bodyEmphasis(), Color::textPrimary(), this));
    auto* hint = CanvasText::label(QString::fromUtf8("Click an app icon to keep it playing. Click again to clear. Add any "
                                                     "app \u2014 it doesn't have to be running."),
        Font::caption1(), Color::textTertiary(), this);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    column->addLayout(texts);

    auto* scroll = CanvasText::scrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    tiles_ = new QHBoxLayout(strip);
    tiles_->setContentsMargins(2, 4, 2, 4);
    tiles_->setSpacing(14);
    tiles_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tilesFocus_ = std::make_unique<FocusOrder>(*strip);
    // "None" takes layout index 0 and "Add app" follows it; refresh() relies on this and starts
    // placing application tiles at 1.
    none_ = new FocusAppCell(std::nullopt, "None", std::nullopt, strip);
    connect(none_, &QAbstractButton::clicked, this, [this] { tap(std::nullopt); });
    tiles_->addWidget(none_);
    add_ = new AddFocusAppCell(strip);
    connect(add_, &QAbstractButton::clicked, this, &FocusAppChooser::openPicker);
    tiles_->addWidget(add_);
    tiles_->addStretch(1);
    scroll->setWidget(strip);
    strip->setAutoFillBackground(false);
    // The strip's vertical margins are 4 + 4, so the fixed height is one tile plus exactly those 8
    // pixels.
    scroll->setFixedHeight(none_->sizeHint().height() + 8);
    column->addWidget(scroll);

    refresh();
}

FocusAppChooser::~FocusAppChooser()
{
    // An open picker is dismissed along with its chooser.
    if (picker_)
        picker_->dismiss();
}

std::vector<std::string> FocusAppChooser::candidates() const
{
    const AppState& state = context_.state;
    std::vector<std::string> ids;
    // The set drops an ID met a second time. Mixer ["a","b"] and added {"b","c"} give
    // ["a","b","c"] before sorting.
    std::set<std::string> seen;
    for (const auto& app : state.apps())
        if (seen.insert(app.bundleID).second)
            ids.push_back(app.bundleID);
    for (const auto& id : state.focusCandidateBundleIDs())
        if (seen.insert(id).second)
            ids.push_back(id);
    return sortedByDisplayName(std::move(ids), context_.directory);
}

void FocusAppChooser::refresh()
{
    const AppState& state = context_.state;
    const auto& chosen = state.pomodoroFocusBundleID();
    // "None" is selected exactly when nothing is chosen, and it never offers removal.
    none_->setState(!chosen, false);
    std::map<std::string, FocusAppCell*> kept;
    int position = 1;
    for (const auto& id : candidates()) {
        FocusAppCell* cell = nullptr;
        // A reused tile is erased from cells_, so after the loop cells_ holds only tiles whose IDs
        // are no longer candidates.
        if (auto found = cells_.find(id); found != cells_.end()) {
            cell = found->second;
            cells_.erase(found);
        } else {
            // New tiles are parented to the strip that holds none_. Each lambda captures id by
            // value, so every connection keeps its own copy.
            cell = new FocusAppCell(id, QString::fromStdString(context_.directory.name(id)), context_.directory.icon(id),
                none_->parentWidget());
            connect(cell, &QAbstractButton::clicked, this, [this, id] { tap(id); });
            connect(cell, &FocusAppCell::removeRequested, this, [this, id] { remove(id); });
        }
        // Only IDs in the added set are removable; an application found only in the mixer's list
        // gets no remove button.
        cell->setState(chosen && *chosen == id, state.focusCandidateBundleIDs().contains(id));
        placeInLayout(tiles_, position++, cell);
        cell->show();
        kept[id] = cell;
    }
    placeInLayout(tiles_, position, add_);
    // Leftover tiles are handed to letGo on the focus order before the map is replaced by the kept
    // ones.
    for (auto& [id, stale] : cells_)
        tilesFocus_->letGo(stale);
    cells_ = std::move(kept);
    tilesFocus_->follow(KeyedWidgets<QWidget>::inOrder(*tiles_));
}

void FocusAppChooser::tap(const std::optional<std::string>& bundleID)
{
    AppState& state = context_.state;
    // Clicking the chosen tile clears the choice. With "x" chosen, tap("x") chooses nothing and
    // tap("y") chooses "y".
    if (!bundleID || state.pomodoroFocusBundleID() == bundleID)
        state.setPomodoroFocusBundleID(std::nullopt);
    else
        state.setPomodoroFocusBundleID(bundleID);
}

void FocusAppChooser::remove(const std::string& bundleID)
{
    // Only the added set shrinks; an application still in the mixer's list keeps its tile.
    context_.state.mutateFocusCandidateBundleIDs([&](std::set<std::string>& ids) { ids.erase(bundleID); });
}

void FocusAppChooser::addPicked(const std::string& bundleID)
{
    AppState& state = context_.state;
    // Inserting an ID that is already present leaves the set unchanged; either way, the picked
    // application becomes the choice.
    state.mutateFocusCandidateBundleIDs([&](std::set<std::string>& ids) { ids.insert(bundleID); });
    state.setPomodoroFocusBundleID(bundleID);
}

void FocusAppChooser::openPicker()
{
    // picker_ turns null once the picker closes and deletes itself (WA_DeleteOnClose), so the next
    // click opens a new one.
    if (picker_)
        return;
    const auto offered = candidates();
    // The callback checks self, so a pick that arrives after the chooser is gone does nothing.
    QPointer<FocusAppChooser> self(this);
    picker_ = new AppPicker(context_, { offered.begin(), offered.end() }, [self](const InstalledApp& app) {
        if (self)
            self->addPicked(app.bundleID);
    }, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->present();
}

AppPicker* FocusAppChooser::picker() const
{
    return picker_;
}

FocusAppCell* FocusAppChooser::cell(const std::string& bundleID) const
{
    // Null for an unknown ID, and also for "None", which is not in cells_.
    auto found = cells_.find(bundleID);
    return found == cells_.end() ? nullptr : found->second;
}

std::vector<std::string> FocusAppChooser::cellOrder() const
{
    std::vector<std::string> order;
    for (int i = 0; i < tiles_->count(); ++i)
        if (auto* cell = qobject_cast<FocusAppCell*>(tiles_->itemAt(i)->widget()); cell && cell->bundleID())
            order.push_back(*cell->bundleID());
    return order;
}

} // namespace tw
