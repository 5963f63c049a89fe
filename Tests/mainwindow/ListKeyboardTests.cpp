#include "CanvasHarness.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/mainwindow/AddFocusAppCell.h"
#include "Tonewarden/mainwindow/AddProfileTile.h"
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"
#include "Tonewarden/mainwindow/DuckAppList.h"
#include "Tonewarden/mainwindow/DuckAppRow.h"
#include "Tonewarden/mainwindow/FocusAppCell.h"
#include "Tonewarden/mainwindow/FocusAppChooser.h"
#include "Tonewarden/mainwindow/FocusCanvas.h"
#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/ProfileEditor.h"
#include "Tonewarden/mainwindow/ProfileEditorRow.h"
#include "Tonewarden/mainwindow/ProfileTile.h"
#include "Tonewarden/mainwindow/ProfilesCanvas.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"

#include <QApplication>

#include <algorithm>
#include <functional>
#include <memory>

namespace tw::test {
namespace {

struct ListKeyboardTest;

// A list that changes while its section is shown.
struct ListCase {
    const char* name;
    MainWindowSection section;
    std::function<void(ListKeyboardTest&)> before; // the model when the section opens
    std::function<void(ListKeyboardTest&, QWidget* canvas)> change; // while it is shown
    std::function<std::vector<QWidget*>(QWidget* canvas)> items; // the list's items
};

// The main window, shown and active on one section, for walking it by keyboard.
struct ListKeyboardTest : WindowCanvasTest, testing::WithParamInterface<ListCase> {
    // The window's first tab stop.
    QWidget* firstStop() const
    {
        QWidget* w = window.get();
        do
            w = w->nextInFocusChain();
        while (w != window.get() && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()));
        return w;
    }

    // `items` ordered as they are drawn: top to bottom, then left to right.
    std::vector<QWidget*> onScreen(std::vector<QWidget*> items) const
    {
        auto at = [&](QWidget* w) {
            const QPoint p = w->mapTo(window.get(), QPoint(0, 0));
            return std::pair(p.y(), p.x());
        };
        std::stable_sort(items.begin(), items.end(), [&](QWidget* a, QWidget* b) { return at(a) < at(b); });
        return items;
    }

    // The items in the order Tab first enters each (a stop is an item or inside one).
    static std::vector<QWidget*> enteredInOrder(const std::vector<QWidget*>& reached, const std::vector<QWidget*>& items)
    {
        std::vector<QWidget*> entered;
        for (QWidget* stop : reached) {
            for (QWidget* item : items) {
                const bool within = stop == item || item->isAncestorOf(stop);
                if (within && std::find(entered.begin(), entered.end(), item) == entered.end())
                    entered.push_back(item);
            }
        }
        return entered;
    }
};

ProfilesCanvas* profiles(QWidget* canvas)
{
    return static_cast<ProfilesCanvas*>(canvas);
}

DuckAppList* triggers(QWidget* canvas)
{
    return static_cast<AutoDuckCanvas*>(canvas)->list(AutoDuckCanvas::List::trigger);
}

const ListCase listCases[] {
    { "ProfileTileMadeLater", MainWindowSection::profiles,
        [](ListKeyboardTest& t) {
            t.state->addProfile("Work");
            t.state->addProfile("Home");
        },
        [](ListKeyboardTest& t, QWidget*) { t.state->addProfile("Later"); },
        [](QWidget* canvas) {
            std::vector<QWidget*> items;
            for (ProfileTile* tile : profiles(canvas)->tilesInOrder())
                items.push_back(tile);
            items.push_back(profiles(canvas)->addTile());
            return items;
        } },
    { "ProfileEditorRowsMadeLater", MainWindowSection::profiles,
        [](ListKeyboardTest& t) { t.state->addProfile("Work"); },
        [](ListKeyboardTest&, QWidget* canvas) {
            profiles(canvas)->editor()->addPicked({ "org.example.beta", "Beta", "", true });
            profiles(canvas)->editor()->addPicked({ "org.example.alpha", "Alpha", "", true });
        },
        [](QWidget* canvas) {
            const auto& rows = profiles(canvas)->editor()->rows();
            std::vector<QWidget*> items(rows.begin(), rows.end());
            items.push_back(profiles(canvas)->editor()->findChild<QWidget*>("deleteProfile")); // below them
            return items;
        } },
    { "FocusApplicationAddedLater", MainWindowSection::focus,
        [](ListKeyboardTest& t) { t.tick({ "org.example.alpha", "org.example.gamma" }); },
        [](ListKeyboardTest& t, QWidget*) { t.state->setFocusCandidateBundleIDs({ "org.example.beta" }); },
        [](QWidget* canvas) {
            FocusAppChooser* chooser = static_cast<FocusCanvas*>(canvas)->chooser();
            std::vector<QWidget*> items { chooser->noneCell() };
            for (const std::string& id : chooser->cellOrder())
                items.push_back(chooser->cell(id));
            items.push_back(chooser->addCell());
            return items;
        } },
    { "AutoDuckRowsMovedBetweenGroups", MainWindowSection::duck, [](ListKeyboardTest&) {},
        [](ListKeyboardTest&, QWidget* canvas) {
            for (int moved = 0; moved < 2; ++moved) {
                triggers(canvas)->row(triggers(canvas)->memberOrder().front())->toggle()->click();
                ListKeyboardTest::turns();
            }
        },
        [](QWidget* canvas) {
            std::vector<QWidget*> items;
            for (const auto* order : { &triggers(canvas)->memberOrder(), &triggers(canvas)->disabledOrder() })
                for (const std::string& id : *order)
                    items.push_back(triggers(canvas)->row(id));
            items.push_back(triggers(canvas)->findChild<QWidget*>("add")); // below them
            return items;
        } },
};

// A list that changes while it is shown (a tile, a cell or a row made later, rows moved between
// groups) is still walked by Tab as it is drawn, top to bottom and left to right, whatever order
// its widgets were made in; and every stop of the window says what it is.
TEST_P(ListKeyboardTest, TabFollowsTheScreen)
{
    launch("org.example.alpha", "Alpha");
    launch("org.example.beta", "Beta");
    launch("org.example.gamma", "Gamma");
    make();
    GetParam().before(*this);
    QWidget* canvas = open(GetParam().section);
    ASSERT_NE(canvas, nullptr);
    GetParam().change(*this, canvas);
    turns();
    const std::vector<QWidget*> items = GetParam().items(canvas);
    ASSERT_GT(items.size(), 1u);
    const std::vector<QWidget*> reached = tabWalk(firstStop(), window.get());
    EXPECT_EQ(enteredInOrder(reached, items), onScreen(items));
    EXPECT_THAT(misreadControls(reached, window.get()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ListKeyboardTest, testing::ValuesIn(listCases),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tw::test
