#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Tonewarden/integrations/InstalledApp.h"
#include "TonewardenCore/Models.h"
#endif

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tw {

class AppPicker;
class FocusOrder;
class ProfileEditorRow;
class StyledButton;
class Surface;
struct MainWindowContext;

// The editor pane of the profiles section: a private draft of one saved profile (name and
// applications with gain, mute and route) that reaches the state only through "Save changes";
// "Apply now" applies the stored profile, "Delete profile" deletes it. The draft is reloaded
// when the edited profile changes and by "Discard"; edits made elsewhere to the stored profile
// do not refresh it.
//
// Threads: main thread only.
class ProfileEditor final : public QWidget {
    Q_OBJECT

public:
    ProfileEditor(MainWindowContext& context, const Uuid& profileID, QWidget* parent = nullptr);
    ~ProfileEditor() override;

    // Edits another profile (the canvas's selection moved): reloads, dropping unsaved edits.
    void setProfileID(const Uuid& profileID);
    const Uuid& profileID() const { return profileID_; }
    const Profile& draft() const { return draft_; }
    bool isDirty() const { return dirty_; }

    // --- Draft edits (each marks the draft dirty)
    void setName(const QString& name);
    // The draft's applications become a copy of the live mixer's.
    void syncFromMixer();
    // Appends a picked application at 70 %, unmuted, on the default output. An application the
    // draft already holds (a browsed pick can be one) is not added again.
    void addPicked(const InstalledApp& app);
    // Row edits through an index; an index outside the list does nothing and leaves the
    // draft's dirty flag as it was.
    void setGain(int index, double value);
    void toggleMute(int index);
    void setRoute(int index, const std::optional<std::string>& deviceUID);
    void removeApp(int index);

    // --- Footer actions
    void discard();
    void save();
    void applyNow();
    void deleteProfile();
    // Opens the application picker for "Add app…".
    void openPicker();
    AppPicker* picker() const;
    bool isShowingPicker() const;

    // --- What the editor shows (tests read these)
    QString titleText() const;
    bool showsUnsavedChanges() const;
    bool showsActiveBadge() const;
    bool showsDiscard() const;
    QString saveButtonText() const;
    bool isSaveEnabled() const;
    QString countText() const;
    bool showsEmptyState() const;
    const std::vector<ProfileEditorRow*>& rows() const { return rows_; }
    QLineEdit* nameField() const { return nameField_; }

private:
    void load();
    void markDirty();
    void refreshHeader();
    void refreshFooter();
    void refreshList();
    void showRouteMenu(int index);
    bool inRange(int index) const { return index >= 0 && std::size_t(index) < draft_.apps.size(); }

    MainWindowContext& context_;
    Uuid profileID_;
    Profile draft_;
    bool dirty_ = false;
    QPointer<AppPicker> picker_;

    QLabel* title_;
    QLabel* unsaved_;
    QWidget* activeBadge_;
    QLineEdit* nameField_;
    QLabel* count_;
    Surface* emptyCard_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<FocusOrder> rowsFocus_;
    std::vector<ProfileEditorRow*> rows_;
    std::map<std::string, ProfileEditorRow*> rowByKey_;
    StyledButton* discard_;
    StyledButton* save_;
};

} // namespace tw
