#include "Tonewarden/design/ChoiceMenu.h"

#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/Symbol.h"

#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace tw {

namespace {
    const QIcon& checkmark()
    {
        static const QIcon icon = [] {
            std::optional<TemplateImage> image = Symbol::image("checkmark");
            return image ? image->withSize(QSizeF(12, 12)).icon(Color::textPrimary()) : QIcon();
        }();
        return icon;
    }

    bool isChoice(const QAction* action)
    {
        return action->isCheckable() && !action->isSeparator() && !action->menu();
    }
}

ChoiceMenu::ChoiceMenu(QWidget* parent)
    : QMenu(parent)
{
}

QAction* ChoiceMenu::addChoice(const QString& text, bool chosen)
{
    QAction* entry = addAction(text);
    entry->setCheckable(true);
    entry->setChecked(chosen);
    return entry;
}

QAction* ChoiceMenu::currentEntry() const
{
    const QList<QAction*> entries = actions();
    auto picks = [](const QAction* entry) { return entry->isVisible() && entry->isEnabled() && !entry->isSeparator(); };
    auto chosen = std::find_if(entries.begin(), entries.end(),
        [&](const QAction* entry) { return picks(entry) && isChoice(entry) && entry->isChecked(); });
    if (chosen != entries.end())
        return *chosen;
    auto first = std::find_if(entries.begin(), entries.end(), picks);
    return first != entries.end() ? *first : nullptr;
}

void ChoiceMenu::popUpAt(const QPoint& position, bool fromKeyboard)
{
    popup(position);
    // The keyboard goes on in the menu from the entry in force, where a pointer user sees the
    // checkmark; Qt tells assistive technology of the active entry as the focus.
    if (fromKeyboard && isVisible())
        if (QAction* entry = currentEntry())
            setActiveAction(entry);
}

void ChoiceMenu::popUpUnder(QWidget& button, int gap)
{
    popUpAt(button.mapToGlobal(QPoint(0, button.height() + gap)), button.hasFocus() || ControlAccessible::isPressing());
}

void ChoiceMenu::popUpOnceUnder(QWidget& button, int gap)
{
    setAttribute(Qt::WA_DeleteOnClose);
    popUpUnder(button, gap);
}

// The check state is the entries' for assistive technology; the look marks the chosen one with
// the checkmark in the icon column instead of the style's check box beside every entry.
void ChoiceMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    option->menuHasCheckableItems = false;
    const QList<QAction*> entries = actions();
    const bool anyChosen = std::any_of(entries.begin(), entries.end(),
        [](const QAction* entry) { return isChoice(entry) && entry->isChecked() && entry->isVisible(); });
    if (anyChosen)
        option->maxIconWidth = std::max(option->maxIconWidth, style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 4);
    if (!isChoice(action))
        return;
    option->checkType = QStyleOptionMenuItem::NotCheckable;
    option->checked = false;
    if (action->isChecked())
        option->icon = checkmark();
}

} // namespace tw
