#pragma once

#include "TonewardenCore/Models.h"
#include "Tonewarden/integrations/BrowserTab.h"

#include <QWidget>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tw {

struct MainWindowContext;
class AppCardLarge;
class FocusOrder;

// The mixer canvas's application rows: one per application in the mixer, in the model's order
// and kept by bundle ID, each a large card with the browser's tab list under it while the
// browser has open tabs. The list is lazy: every row holds its place, but its card is built
// only when the row comes within one row of the scroll area's viewport, and shown only while
// the row is on screen (or holds the pointer, a drag or the keyboard focus), so applications
// out of view cost an empty slot and nothing animates off screen. A built card keeps its
// widgets, and with them a drag, a hover, an open menu or an expanded tab list, for as long as
// its application is listed; the model's refreshes update it in place.
//
// The keyboard and assistive technologies reach every row, built or not. The focus order runs
// through the rows in list order, right after the list's place in its window, whatever order
// the cards were built in; a row whose card is not on screen is a tab stop of its own, and
// tabbing onto it builds and shows the card, scrolls it into view and, at the next turn of the
// event loop, hands the focus to the card's first control (or last, tabbing backwards). When an
// application goes while the keyboard is in its row, the keyboard moves to the same control of
// the next row (built and shown for it), else of the previous one. The list is exposed as a list
// of one item per row, named after the application. Main thread only.
class MixerAppList final : public QWidget {
    Q_OBJECT
public:
    MixerAppList(MainWindowContext& context, QWidget* parent = nullptr);
    ~MixerAppList() override;

    // Follows `area`'s viewport, which shows this list: rows are built and shown as it scrolls.
    void follow(QScrollArea* area);
    // Takes the model's applications, live and ducked sets and browser tabs.
    void refresh();

    // The bundle IDs listed, in display order, built or not.
    const std::vector<std::string>& order() const { return order_; }
    // The cards built so far, in display order.
    std::vector<AppCardLarge*> cards() const;
    // An application's card; null while its row is not built.
    AppCardLarge* card(const std::string& bundleID) const;
    // The tab list under an application's card while the browser has tabs; null while the row
    // is not built.
    QWidget* tabsList(const std::string& bundleID) const;
    // Where an application's row lies in the list, built or not; empty when it is not listed.
    QRect rowRect(const std::string& bundleID) const;
    // The widget that holds the place of the row at `index` in display order, built or not.
    QWidget* rowWidget(std::size_t index) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        AudioApp app;
        bool live = false;
        bool ducked = false;
        bool showsTabs = false;
        QWidget* slot = nullptr; // holds the row's place; the card and tab list go in it
        AppCardLarge* card = nullptr; // null until the row is built
        QWidget* tabs = nullptr;
        bool shown = false; // the card (and tab list) shown, rather than the slot kept empty
    };

    const std::vector<BrowserTab>* tabsOf(const std::string& bundleID) const;
    void build(Row& row);
    void fill(Row& row);
    void setShown(Row& row, bool shown);
    int heightOf(const Row& row) const;
    bool isPinned(const Row& row) const;
    QRect viewportArea() const;
    void place();
    void bringIn(Row& row);
    // Builds the row's card when it is not yet, and shows it, laid out.
    void showRow(Row& row);
    void focusInto(Row& row, Qt::FocusReason reason);
    void orderFocus();

    MainWindowContext& context_;
    QScrollArea* area_ = nullptr;
    QVBoxLayout* layout_;
    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
    // The height of a collapsed tab list, as the last one built had it; until one is built a
    // browser row not built yet is counted as its card alone.
    int tabsHeight_ = 0;
    bool placing_ = false;
    std::unique_ptr<FocusOrder> focusOrder_;
};

} // namespace tw
