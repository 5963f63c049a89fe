#pragma once

#include "Tonewarden/integrations/BrowserTab.h"
#include "Tonewarden/shell/KeyedWidgets.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tw {

class Appearance;
class BrowserTabActivator;
class DisclosureHeader;
class FocusOrder;
class TextLabel;

// The open tabs of one browser under its row in the popover: a small header with the tab
// count that expands the list, then at most the first eight tabs in tab order and a line
// counting the rest. A click on a row brings that tab to the front. setTabs() reconciles the
// rows by tab ID and keeps the expanded state. Expanding turns the chevron and fades the rows
// in, collapsing fades them out, over 0.12 s. Main thread only.
class CompactTabsList final : public QWidget {
    Q_OBJECT

public:
    CompactTabsList(const BrowserTabActivator& activator, std::string browserBundleID, std::vector<BrowserTab> tabs,
        QWidget* parent = nullptr);
    ~CompactTabsList() override;

    void setTabs(const std::vector<BrowserTab>& tabs);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    DisclosureHeader* header() const { return header_; }
    // The tabs of the rows shown, in order (none while collapsed).
    std::vector<BrowserTab> shownTabs() const;
    std::vector<QWidget*> rowWidgets() const;
    // The overflow line's text; empty when there is none.
    QString overflowText() const;

private:
    void rebuild();

    const BrowserTabActivator& activator_;
    std::string browserBundleID_;
    std::vector<BrowserTab> tabs_;
    bool expanded_ = false;
    DisclosureHeader* header_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<FocusOrder> rowsFocus_;
    TextLabel* overflow_;
    // The rows and the overflow line: what shows only while expanded.
    Appearance* expansion_;
    KeyedWidgets<QWidget> rows_;
};

} // namespace tw
