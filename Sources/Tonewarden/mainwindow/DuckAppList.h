#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tw {

class AppDirectory;
class DuckAppRow;
class FocusOrder;
class Hairline;

// One of the auto-duck rule's two application lists: the members by display name with their
// switches on, then the built-in defaults the user switched off ("Disabled defaults") with
// their switches off, and a button that asks for the application picker. Rows are kept per
// bundle ID across refreshes. Main thread only.
class DuckAppList final : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        QString subtitle;
        QString addLabel;
    };

    DuckAppList(const AppDirectory& directory, Texts texts, std::set<std::string> defaults, QWidget* parent = nullptr);
    ~DuckAppList() override;

    // Shows the list for the rule's current set.
    void refresh(const std::set<std::string>& members);

    QString countText() const;
    // The bundle IDs of the rows, in the order shown.
    const std::vector<std::string>& memberOrder() const { return memberOrder_; }
    const std::vector<std::string>& disabledOrder() const { return disabledOrder_; }
    bool showsDisabledGroup() const;
    DuckAppRow* row(const std::string& bundleID) const;

signals:
    // A row's switch was flipped.
    void toggled(const std::string& bundleID, bool on);
    void addRequested();

private:
    const AppDirectory& directory_;
    std::set<std::string> defaults_;
    QLabel* count_;
    QVBoxLayout* rows_;
    std::unique_ptr<FocusOrder> rowsFocus_;
    Hairline* divider_;
    QLabel* disabledCaption_;
    std::map<std::string, DuckAppRow*> rowByID_;
    std::vector<std::string> memberOrder_;
    std::vector<std::string> disabledOrder_;
};

} // namespace tw
