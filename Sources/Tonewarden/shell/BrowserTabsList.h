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
class TabRow;

// Every open tab of one browser, under its large card in the main window: a header with the
// tab count and the browser's name that expands and collapses the list, then one TabRow per
// tab in tab order. A click brings that tab to the front. setTabs() reconciles the rows by
// tab ID, so the expanded state and a row's hover survive every refresh. Expanding turns the
// chevron and fades the rows in, collapsing fades them out, over 0.15 s. Main thread only.
class BrowserTabsList final : public QWidget {
    Q_OBJECT

public:
    BrowserTabsList(const BrowserTabActivator& activator, std::string browserBundleID, QString browserName,
        std::vector<BrowserTab> tabs, QWidget* parent = nullptr);
    ~BrowserTabsList() override;

    void setTabs(const std::vector<BrowserTab>& tabs);
    void setBrowserName(const QString& name);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    DisclosureHeader* header() const { return header_; }
    // The rows in the order shown (empty while collapsed).
    std::vector<TabRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void activate(const std::string& tabID) const;

    const BrowserTabActivator& activator_;
    std::string browserBundleID_;
    std::vector<BrowserTab> tabs_;
    bool expanded_ = false;
    DisclosureHeader* header_;
    QWidget* rowsBox_;
    // The divider and the rows: what shows only while expanded.
    Appearance* expansion_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<FocusOrder> rowsFocus_;
    KeyedWidgets<TabRow> rows_;
};

} // namespace tw
