/*
 * Edits one profile through a private copy, draft_, which every control changes and only save
 * writes back to AppState. Each edit goes through markDirty, which redraws the header, the app
 * list and the footer. load replaces the draft with the stored profile and clears the dirty flag,
 * and it serves both a new profile ID and Discard. The list keeps one ProfileEditorRow per
 * application across refreshes, rows report their edits back by index, and an AppPicker opened on
 * demand passes picked apps in through addPicked. Apply and delete act on the stored profile by
 * its ID, not on the draft.
 */
#include "Tonewarden/mainwindow/ProfileEditor.h"

#include "Tonewarden/design/ChoiceMenu.h"

#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/ProfileEditorRow.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextField.h"
#include "Tonewarden/state/AppState.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace tw {

namespace {

// The gain given to an app added from the picker, before the user sets one.
constexpr float pickedGain = 0.7f;

// Card content for a draft with no apps; refreshList shows or hides the Surface that holds it.
QWidget* emptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, int(Spacing::s), 0, int(Spacing::s));
    column->setSpacing(8);
    column->addWidget(new SymbolView("rectangle.stack", 22, Color::textTertiary(), box), 0, Qt::AlignHCenter);
    column->addWidget(CanvasText::label(QStringLiteral("This profile is empty."), Font::bodyEmphasis(), Color::textPrimary(), box), 0,
        Qt::AlignHCenter);
    auto* hint = CanvasText::label(QStringLiteral("Sync from the current mixer or add apps individually."), Font::caption1(),
        Color::textSecondary(), box);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    return box;
}

} // namespace

// The draft starts as an empty profile with a fresh random ID; the load at the end of the
// constructor overwrites it when profileID names a stored profile.
ProfileEditor::ProfileEditor(MainWindowContext& context, const Uuid& profileID, QWidget* parent)
    : QWidget(parent), context_(context), profileID_(profileID), draft_(Uuid::random(), "", {}, context.state.now())
{
    // Filled with the canvas colour, so the editor paints an opaque background over whatever it
    // covers.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::canvasBG());
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    const int pad = int(Spacing::l);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(pad, pad, pad, pad);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(new SectionCaps("Edit profile", this));
    QFont titleFont = Font::displayL();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    // refreshHeader sets the text and shows "Untitled" for an empty name.
    title_ = CanvasText::label(QString(), titleFont, Color::textPrimary(), this);
    title_->setWordWrap(true);
    heading->addWidget(title_);
    header->addLayout(heading, 1);
    unsaved_ = CanvasText::label(QStringLiteral("Unsaved changes"), Font::captionStrong(), Color::brandAmber(), this);
    header->addWidget(unsaved_);
    activeBadge_ = new QWidget(this);
    auto* badge = new QHBoxLayout(activeBadge_);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(4);
    badge->addWidget(new SymbolView("checkmark.circle.fill", 13, Color::brandSage(), activeBadge_));
    badge->addWidget(CanvasText::label(QStringLiteral("Active"), Font::captionStrong(), Color::textPrimary(), activeBadge_));
    header->addWidget(activeBadge_);
    root->addLayout(header);
    root->addWidget(new Hairline(this));

    // Scrolling content: name, quick actions, applications.
    auto* scroll = CanvasText::scrollArea(this);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(pad);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    auto* nameCaption = new SectionCaps("Name", content);
    nameBlock->addWidget(nameCaption);
    nameField_ = new TextField(TextField::Style::boxed, Font::bodyEmphasis(), content);
    // Read as its caption says it, not in the caption's capitals; the caption labels it.
    nameField_->setAccessibleName(QStringLiteral("Name"));
    nameCaption->setBuddy(nameField_);
    nameField_->setPlaceholderText("Profile name");
    // textEdited fires only for user typing, not for setText, so load filling the field does not
    // mark the draft dirty.
    connect(nameField_, &QLineEdit::textEdited, this, &ProfileEditor::setName);
    nameBlock->addWidget(nameField_);
    column->addLayout(nameBlock);

    auto* quick = new QHBoxLayout;
    quick->setSpacing(int(Spacing::s));
    auto* sync = CanvasButtons::ghost("Sync from current mixer", "arrow.down.circle", std::nullopt, content);
    sync->setObjectName("sync");
    connect(sync, &QAbstractButton::clicked, this, &ProfileEditor::syncFromMixer);
    auto* add = CanvasButtons::ghost(QString::fromUtf8("Add app\u2026"), "plus", std::nullopt, content);
    add->setObjectName("addApp");
    connect(add, &QAbstractButton::clicked, this, &ProfileEditor::openPicker);
    quick->addWidget(sync);
    quick->addWidget(add);
    quick->addStretch(1);
    column->addLayout(quick);

    auto* apps = new QVBoxLayout;
    apps->setSpacing(int(Spacing::s));
    auto* appsHeader = new QHBoxLayout;
    appsHeader->addWidget(new SectionCaps("Apps in this profile", content));
    appsHeader->addStretch(1);
    count_ = CanvasText::label(QString(), Font::metric(), Color::textTertiary(), content);
    appsHeader->addWidget(count_);
    apps->addLayout(appsHeader);
    emptyCard_ = new Surface(Surface::Variant::plain, Spacing::l, Corner::card, content);
    emptyCard_->setContent(emptyState(emptyCard_));
    apps->addWidget(emptyCard_);
    auto* rowsBox = new QWidget(content);
    rowsLayout_ = new QVBoxLayout(rowsBox);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(int(Spacing::xs));
    // FocusOrder over the rows box is given the new row list after each refreshList, which keeps
    // the tab order in draft order.
    rowsFocus_ = std::make_unique<FocusOrder>(*rowsBox);
    apps->addWidget(rowsBox);
    column->addLayout(apps);
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    root->addWidget(new Hairline(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(pad, pad, pad, pad);
    footer->setSpacing(int(Spacing::s));
    auto* remove = CanvasButtons::ghost("Delete profile", "trash", Color::brandRed(), this);
    remove->setObjectName("deleteProfile");
    connect(remove, &QAbstractButton::clicked, this, &ProfileEditor::deleteProfile);
    footer->addWidget(remove);
    footer->addStretch(1);
    discard_ = CanvasButtons::ghost("Discard", {}, std::nullopt, this);
    discard_->setObjectName("discard");
    connect(discard_, &QAbstractButton::clicked, this, &ProfileEditor::discard);
    footer->addWidget(discard_);
    auto* apply = CanvasButtons::ghost("Apply now", "play.fill", std::nullopt, this);
    apply->setObjectName("applyNow");
    connect(apply, &QAbstractButton::clicked, this, &ProfileEditor::applyNow);
    footer->addWidget(apply);
    // It starts as "Saved"; refreshFooter relabels it "Save changes" and enables it only while the
    // draft is dirty.
    save_ = CanvasButtons::primary("Saved", {}, this);
    save_->setObjectName("save");
    connect(save_, &QAbstractButton::clicked, this, &ProfileEditor::save);
    footer->addWidget(save_);
    root->addLayout(footer);

    // The Active badge depends on AppState's active profile, so it is refreshed whenever that
    // changes, not only after edits.
    connect(&context_.state, &AppState::activeProfileIDChanged, this, &ProfileEditor::refreshHeader);
    // A route button names its device: a renamed or unplugged device renames it.
    connect(&context_.state, &AppState::outputDevicesChanged, this, [this] {
        // Rows are refreshed in place from their current draft entries; only the device names
        // change, and the dirty flag is left alone.
        for (ProfileEditorRow* row : rows_)
            if (inRange(row->index()))
                row->refresh(draft_.apps[std::size_t(row->index())], context_.state.outputDevices());
    });

    // load writes to the name field, the header, the list and the footer, so it has to run after
    // every widget is built.
    load();
}

ProfileEditor::~ProfileEditor()
{
    // The open picker is closed along with its editor; its callback also checks a QPointer, so a
    // late pick is dropped.
    if (picker_)
        picker_->dismiss();
}

void ProfileEditor::setProfileID(const Uuid& profileID)
{
    // The same ID keeps the current draft, so a repeated call does not throw away unsaved edits.
    if (profileID_ == profileID)
        return;
    profileID_ = profileID;
    load();
}

void ProfileEditor::load()
{
    const auto& profiles = context_.state.profiles();
    auto found = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == profileID_; });
    // When no stored profile has this ID, the draft keeps its previous contents, while dirty is
    // still cleared.
    if (found != profiles.end())
        draft_ = *found;
    dirty_ = false;
    nameField_->setText(QString::fromStdString(draft_.name));
    refreshHeader();
    refreshList();
    refreshFooter();
}

void ProfileEditor::markDirty()
{
    dirty_ = true;
    refreshHeader();
    refreshList();
    refreshFooter();
}

void ProfileEditor::setName(const QString& name)
{
    draft_.name = name.toStdString();
    // After typing, the field already holds this text, so setText runs only for other callers and
    // the cursor stays where the user left it.
    if (nameField_->text() != name)
        nameField_->setText(name);
    markDirty();
}

void ProfileEditor::syncFromMixer()
{
    // The whole app list becomes a copy of the live mixer apps, with their gains, mutes and
    // routes; the name is kept.
    draft_.apps = context_.state.apps();
    markDirty();
}

void ProfileEditor::addPicked(const InstalledApp& app)
{
    // An app whose bundle ID is already in the draft changes nothing: no second row and no dirty
    // mark.
    const bool held = std::any_of(draft_.apps.begin(), draft_.apps.end(),
        [&](const AudioApp& entry) { return entry.bundleID == app.bundleID; });
    if (held)
        return;
    draft_.apps.emplace_back(app.bundleID, app.name, pickedGain, false, std::nullopt);
    markDirty();
}

void ProfileEditor::setGain(int index, double value)
{
    if (!inRange(index))
        return;
    // The row sends gain as a double, and it is narrowed to the stored float.
    draft_.apps[std::size_t(index)].gain = static_cast<float>(value);
    markDirty();
}

void ProfileEditor::toggleMute(int index)
{
    if (!inRange(index))
        return;
    auto& entry = draft_.apps[std::size_t(index)];
    entry.muted = !entry.muted;
    markDirty();
}

void ProfileEditor::setRoute(int index, const std::optional<std::string>& deviceUID)
{
    if (!inRange(index))
        return;
    draft_.apps[std::size_t(index)].routedDeviceUID = deviceUID;
    markDirty();
}

void ProfileEditor::removeApp(int index)
{
    if (!inRange(index))
        return;
    // Erasing moves every later entry down by one; refreshList then gives the remaining rows their
    // new indices.
    draft_.apps.erase(draft_.apps.begin() + index);
    markDirty();
}

void ProfileEditor::discard()
{
    // Reloads from AppState, which drops every edit made since the last load.
    load();
}

void ProfileEditor::save()
{
    // Nothing is written while the draft is clean.
    if (!dirty_)
        return;
    context_.state.updateProfile(draft_);
    // The list is not redrawn here because saving changes no app entry.
    dirty_ = false;
    refreshHeader();
    refreshFooter();
}

void ProfileEditor::applyNow()
{
    // Applies the stored profile by ID, so unsaved draft edits are not part of what is applied.
    context_.state.applyProfile(profileID_);
}

void ProfileEditor::deleteProfile()
{
    context_.state.deleteProfile(profileID_);
}

void ProfileEditor::openPicker()
{
    // Only one picker is open at a time; a second click while one is open does nothing.
    if (picker_)
        return;
    // The picker gets the bundle IDs already in the draft as a set copied now, which later edits
    // do not update.
    std::set<std::string> existing;
    for (const auto& entry : draft_.apps)
        existing.insert(entry.bundleID);
    QPointer<ProfileEditor> self(this);
    picker_ = new AppPicker(context_, std::move(existing), [self](const InstalledApp& app) {
        if (self)
            self->addPicked(app);
    }, this);
    // The picker deletes itself on close, and its dismissed signal clears picker_, so the editor
    // does not keep a pointer to a closed picker.
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker_, &AppPicker::dismissed, this, [this] { picker_ = nullptr; });
    picker_->present();
}

AppPicker* ProfileEditor::picker() const
{
    return picker_;
}

bool ProfileEditor::isShowingPicker() const
{
    return picker_ != nullptr;
}

QString ProfileEditor::titleText() const
{
    return title_->text();
}

bool ProfileEditor::showsUnsavedChanges() const
{
    // isHidden reads the widget's own visibility flag, so these queries report what the refresh
    // methods set even while the editor itself is not shown.
    return !unsaved_->isHidden();
}

bool ProfileEditor::showsActiveBadge() const
{
    return !activeBadge_->isHidden();
}

bool ProfileEditor::showsDiscard() const
{
    return !discard_->isHidden();
}

QString ProfileEditor::saveButtonText() const
{
    return save_->label().text;
}

bool ProfileEditor::isSaveEnabled() const
{
    return save_->isEnabled();
}

QString ProfileEditor::countText() const
{
    return count_->text();
}

bool ProfileEditor::showsEmptyState() const
{
    return !emptyCard_->isHidden();
}

void ProfileEditor::refreshHeader()
{
    // The name in the draft stays empty; only the title shows "Untitled".
    title_->setText(draft_.name.empty() ? QString("Untitled") : QString::fromStdString(draft_.name));
    unsaved_->setVisible(dirty_);
    const auto& active = context_.state.activeProfileID();
    // The badge shows only when some profile is active and it is this one.
    activeBadge_->setVisible(active && *active == profileID_);
}

void ProfileEditor::refreshFooter()
{
    discard_->setVisible(dirty_);
    save_->setLabel(ButtonLabel::withText(dirty_ ? "Save changes" : "Saved"));
    save_->setEnabled(dirty_);
    // Dimmed while clean. The effect is dropped while dirty: an opacity effect of 1 can leave
    // the button unpainted after its label grows.
    if (dirty_) {
        save_->setGraphicsEffect(nullptr);
    } else if (!save_->graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(save_);
        dim->setOpacity(0.6);
        save_->setGraphicsEffect(dim);
    }
}

void ProfileEditor::refreshList()
{
    const auto count = draft_.apps.size();
    count_->setText(QString::number(count));
    // The empty card and the rows box are not exclusive widgets; with no apps the rows box simply
    // holds no rows.
    emptyCard_->setVisible(count == 0);
    // Rows are kept by application, so removing one takes its own row away (and the keyboard
    // in it on to the same control of the next row) instead of the last row.
    std::map<std::string, ProfileEditorRow*> kept;
    std::vector<ProfileEditorRow*> ordered;
    for (std::size_t i = 0; i < count; ++i) {
        // Each earlier copy of a bundle ID adds one newline to the key, so two entries for com.x
        // get the keys com.x and com.x plus a newline, and each gets its own row.
        std::string key = draft_.apps[i].bundleID;
        while (kept.contains(key))
            key += '\n'; // the same application twice gets a row each
        ProfileEditorRow* row = nullptr;
        // A reused row is taken out of rowByKey_, so after the loop only rows with no matching
        // entry are left there.
        if (auto found = rowByKey_.find(key); found != rowByKey_.end()) {
            row = found->second;
            rowByKey_.erase(found);
            row->setIndex(int(i));
        } else {
            // New rows report edits by index; the handlers check inRange because indices shift as
            // entries are removed.
            row = new ProfileEditorRow(context_.directory, int(i), rowsLayout_->parentWidget());
            connect(row, &ProfileEditorRow::gainEdited, this, &ProfileEditor::setGain);
            connect(row, &ProfileEditorRow::muteClicked, this, &ProfileEditor::toggleMute);
            connect(row, &ProfileEditorRow::routeChosen, this, &ProfileEditor::setRoute);
            connect(row, &ProfileEditorRow::routeMenuRequested, this, &ProfileEditor::showRouteMenu);
            connect(row, &ProfileEditorRow::removeClicked, this, &ProfileEditor::removeApp);
        }
        row->refresh(draft_.apps[i], context_.state.outputDevices());
        // placeInLayout puts the row at position i, so the layout follows draft order, reused rows
        // included.
        placeInLayout(rowsLayout_, int(i), row);
        kept[key] = row;
        ordered.push_back(row);
    }
    // Deleted later: the row may be the one whose button is reporting this removal.
    for (auto& [key, stale] : rowByKey_)
        rowsFocus_->letGo(stale);
    // Only the rows matched this time are carried into the next refresh.
    rowByKey_ = std::move(kept);
    rows_ = std::move(ordered);
    // The focus order now follows the rows in draft order.
    rowsFocus_->follow({ rows_.begin(), rows_.end() });
}

void ProfileEditor::showRouteMenu(int index)
{
    if (!inRange(index))
        return;
    // rows_ is in draft order, so the row's index finds the same row whose button made the
    // request.
    ProfileEditorRow* row = rows_[std::size_t(index)];
    // The menu is built from the current devices each time it opens, under that row's route
    // button.
    row->buildRouteMenu(context_.state.outputDevices())->popUpOnceUnder(*row->routeButton());
}

} // namespace tw
