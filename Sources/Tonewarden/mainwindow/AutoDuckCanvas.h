#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <set>
#include <string>

namespace tw {

class AppPicker;
class CoalescedRefresh;
class DuckAppList;
class TitledSliderRow;
struct MainWindowContext;

// The "Auto-Duck" section: how far music is lowered, how fast and how long after a call it
// comes back, and the two application lists of the duck rule. Every control edits the state's
// rule in place (the state saves it); the canvas keeps no copy and starts no ducking.
//
// Threads: main thread only.
class AutoDuckCanvas final : public QWidget {
    Q_OBJECT

public:
    enum class List { trigger, ducked };

    AutoDuckCanvas(MainWindowContext& context, QWidget* parent = nullptr);
    ~AutoDuckCanvas() override;

    // The slider mappings: position read from the rule, and the rule's value a position gives.
    static QString targetDisplay(float targetGain);
    static QString millisDisplay(std::int64_t millis);
    static double fadePosition(std::int64_t fadeMillis);
    static std::int64_t fadeMillis(double position);
    static double restorePosition(std::int64_t restoreDelayMillis);
    static std::int64_t restoreDelayMillis(double position);

    // --- Edits (what the controls do)
    void setTargetPosition(double position);
    void setFadePosition(double position);
    void setRestorePosition(double position);
    void toggle(List list, const std::string& bundleID, bool on);
    void openPicker(List list);
    // The picked application joins the list.
    void addPicked(List list, const std::string& bundleID);

    // --- What the canvas shows
    TitledSliderRow* targetRow() const { return target_; }
    TitledSliderRow* fadeRow() const { return fade_; }
    TitledSliderRow* restoreRow() const { return restore_; }
    DuckAppList* list(List list) const { return list == List::trigger ? triggers_ : ducked_; }
    AppPicker* picker(List list) const;
    void flushRefresh();

private:
    void refresh();

    MainWindowContext& context_;
    CoalescedRefresh* refresher_;
    TitledSliderRow* target_;
    TitledSliderRow* fade_;
    TitledSliderRow* restore_;
    DuckAppList* triggers_;
    DuckAppList* ducked_;
    QPointer<AppPicker> triggerPicker_;
    QPointer<AppPicker> duckedPicker_;
};

} // namespace tw
