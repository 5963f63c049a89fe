/*
 * Builds the Settings canvas as a scrolling column of three cards and keeps its controls in step
 * with the model. Two switches write shell flags through the context's shell link and the third
 * writes AppState; after each click refreshFlags reads the stored values back, so a switch shows
 * what was stored. The permission rows are refreshed by a PermissionMonitor observer that the
 * constructor adds and the destructor removes. showEvent and hideEvent start and stop the
 * monitor's polling, so it runs only while the canvas is on screen.
 */
#include "Tonewarden/mainwindow/PreferencesCanvas.h"

#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/mainwindow/CanvasParts.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/LaunchAtLoginRow.h"
#include "Tonewarden/mainwindow/PermissionRow.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

namespace {

// A hairline with room above and below.
QWidget* spacedHairline(qreal padding, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    // The top and bottom margins both equal padding, so Spacing::s leaves the same space above and
    // below the line.
    layout->setContentsMargins(0, int(padding), 0, int(padding));
    layout->addWidget(new Hairline(box));
    return box;
}

Surface* card(QWidget* parent, QWidget* content)
{
    // All three cards share one look: a plain Surface with a Spacing::l inset and card corners
    // around the given content.
    auto* surface = new Surface(Surface::Variant::plain, Spacing::l, Corner::card, parent);
    surface->setContent(content);
    return surface;
}

} // namespace

PreferencesCanvas::PreferencesCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
{
    QVBoxLayout* column = CanvasText::scrollingColumn(this, Spacing::xl,
        QMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl)));
    // The column belongs to a scrolling content widget, so the cards are parented to that widget
    // and not to this canvas.
    QWidget* content = column->parentWidget();

    column->addWidget(CanvasParts::header("Settings", "How tonewarden behaves", content));
    column->addWidget(behaviourCard(content));
    column->addWidget(permissionsCard(content));
    column->addWidget(aboutCard(content));
    column->addStretch(1);

    // Only the headphone pause has a change signal here; the shell flags are read again on each
    // show and after each click instead.
    connect(&context_.state, &AppState::pauseOnHeadphoneDisconnectChanged, this, &PreferencesCanvas::refreshFlags);
    permissionObserver_ = context_.permissions.addObserver([this](PermissionMonitor::Field) { refreshPermissions(); });
    // Both refreshes run once here, so the controls match the model before the first show.
    refreshFlags();
    refreshPermissions();
}

PreferencesCanvas::~PreferencesCanvas()
{
    // Removing the observer keeps the monitor from calling refreshPermissions on a destroyed
    // canvas.
    context_.permissions.removeObserver(permissionObserver_);
    // When the canvas is still visible, the startPolling from its last showEvent has no matching
    // hideEvent yet, so it is balanced here.
    if (isVisible())
        context_.permissions.stopPolling();
}

QWidget* PreferencesCanvas::toggleRow(const QString& title, SwitchToggle* toggle, const std::optional<QString>& help,
    QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(CanvasText::label(title, Font::bodyText(), Color::textPrimary(), row));
    if (help) {
        QLabel* helpLabel = CanvasText::label(*help, Font::caption1(), Color::textTertiary(), row);
        helpLabel->setWordWrap(true);
        text->addWidget(helpLabel);
    }
    layout->addLayout(text, 1);
    // Both kinds of caller create the switch without a parent; this moves it into the row, which
    // then owns it.
    toggle->setParent(row);
    // The title is a separate label, so the switch takes it as its own accessible name.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

SwitchToggle* PreferencesCanvas::flagToggle(const char* key)
{
    auto* toggle = new SwitchToggle;
    std::string name = key;
    // The key is copied into a std::string, so the lambda does not keep the caller's pointer.
    connect(toggle, &QAbstractButton::clicked, this, [this, name](bool on) {
        if (context_.shell.setFlag)
            context_.shell.setFlag(name, on);
        // Reading back after the write makes the switch show the stored value; with no setFlag
        // hook it shows whatever flag reports.
        refreshFlags();
    });
    return toggle;
}

QWidget* PreferencesCanvas::behaviourCard(QWidget* parent)
{
    // Created without a parent and passed to card(), which sets it as the Surface's content.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    launchAtLogin_ = new LaunchAtLoginRow(context_.loginItems, content);
    column->addWidget(launchAtLogin_);
    column->addWidget(spacedHairline(Spacing::s, content));
    scrollAdjusts_ = flagToggle(ShellLink::scrollOverRowAdjustsVolume);
    column->addWidget(toggleRow("Scroll over an app row to adjust its volume", scrollAdjusts_,
        QString("Use the trackpad or mouse wheel over any app row to nudge its gain by 0.5%."), content));
    column->addWidget(spacedHairline(Spacing::s, content));
    duckBanner_ = flagToggle(ShellLink::showDuckBanner);
    column->addWidget(toggleRow("Show duck banner during calls", duckBanner_,
        QString("Slim banner appears at the top of the tray popover while music is auto-ducked."), content));
    column->addWidget(spacedHairline(Spacing::s, content));
    headphonePause_ = new SwitchToggle;
    connect(headphonePause_, &QAbstractButton::clicked, this, [this](bool on) {
        context_.state.setPauseOnHeadphoneDisconnect(on);
        refreshFlags();
    });
    column->addWidget(toggleRow("Pause music when headphones disconnect", headphonePause_,
        QString("When AirPods or wired headphones drop, tonewarden sends a global pause to all media-playing apps."),
        content));
    return card(parent, content);
}

QWidget* PreferencesCanvas::permissionsCard(QWidget* parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(Spacing::m));
    column->addWidget(CanvasText::label(QString("Permissions"), Font::cardTitle(), Color::textPrimary(), content));
    PermissionMonitor& monitor = context_.permissions;
    // The action only asks the monitor to request the permission; the row's status changes later,
    // when the observer calls refreshPermissions.
    accessibility_ = new PermissionRow("Accessibility", "For global keyboard shortcuts.",
        [&monitor] { monitor.requestAccessibility(); }, content);
    column->addWidget(accessibility_);
    column->addWidget(new Hairline(content));
    focusStatus_ = new PermissionRow("Focus Status", "For Focus-mode-bound profiles.",
        [&monitor] { monitor.requestFocusStatus(); }, content);
    column->addWidget(focusStatus_);
    return card(parent, content);
}

QWidget* PreferencesCanvas::aboutCard(QWidget* parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(CanvasText::label(QString("About"), Font::cardTitle(), Color::textPrimary(), content));
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(CanvasText::label(QString("Version"), Font::bodyText(), Color::textSecondary(), content));
    versionRow->addStretch(1);
    // versionString puts "—" in place of an unknown short version or build, so the label never has
    // an empty slot.
    version_ = CanvasText::label(versionString(context_.version), Font::metric(), Color::textPrimary(), content);
    versionRow->addWidget(version_);
    column->addLayout(versionRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    website_ = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Website"), content);
    connect(website_, &QAbstractButton::clicked, this, [this] {
        // With no webPage hook the button does nothing; with one, the page address still has to
        // pass openURL's checks.
        if (context_.shell.webPage)
            openURL(context_.shell.webPage());
    });
    buttons->addWidget(website_);
    feedback_ = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Send feedback"), content);
    connect(feedback_, &QAbstractButton::clicked, this, [this] {
        // feedbackLink wraps the address, so "x" becomes "mailto:x?subject=tonewarden%20feedback".
        if (context_.shell.feedbackAddress)
            openURL(feedbackLink(context_.shell.feedbackAddress()));
    });
    buttons->addWidget(feedback_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card(parent, content);
}

QString PreferencesCanvas::versionString(const AppVersionInfo& version)
{
    auto part = [](const std::optional<std::string>& value) {
        // An unset part becomes an em dash, so a short version of 1.4.2 with no build gives "1.4.2
        // (—)".
        return value ? QString::fromStdString(*value) : QString("—");
    };
    return part(version.shortVersion) + " (" + part(version.build) + ")";
}

std::string PreferencesCanvas::feedbackLink(const std::string& address)
{
    return "mailto:" + address + "?subject=tonewarden%20feedback";
}

QString PreferencesCanvas::versionText() const
{
    return version_->text();
}

void PreferencesCanvas::openURL(const std::string& url)
{
    // StrictMode refuses malformed text rather than correcting it, and text with no scheme is
    // refused as well, so only a schemed form such as https: or mailto: reaches the opener.
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return; // nothing to open; the button does nothing
    context_.urlOpener.open(url);
}

void PreferencesCanvas::refreshFlags()
{
    // With no flag reader, both shell switches show as on.
    auto read = [this](const char* key) { return context_.shell.flag ? context_.shell.flag(key) : true; };
    scrollAdjusts_->setChecked(read(ShellLink::scrollOverRowAdjustsVolume));
    duckBanner_->setChecked(read(ShellLink::showDuckBanner));
    // The headphone switch reads AppState directly, not the shell link.
    headphonePause_->setChecked(context_.state.pauseOnHeadphoneDisconnect());
}

void PreferencesCanvas::refreshPermissions()
{
    accessibility_->setStatus(context_.permissions.accessibility());
    focusStatus_->setStatus(context_.permissions.focusStatus());
}

void PreferencesCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Polling starts on each show, and refreshFlags runs again because the shell flags have no
    // change signal to follow while the canvas is hidden.
    context_.permissions.startPolling();
    refreshFlags();
}

void PreferencesCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stopping on hide keeps the monitor from polling while Settings is not on screen.
    context_.permissions.stopPolling();
}

} // namespace tw
