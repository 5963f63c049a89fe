/*
 * Shared helpers for the tab lists. sorted orders a copy of the tabs, and hostLetter with
 * paintBadge makes the letter badge. The header and overflow functions build counted strings
 * through the translation tables. setRowHelp and shownTitle give a row its tooltip, accessible
 * name and drawn title.
 */
#include "Tonewarden/shell/TabListing.h"

#include "Platform/LocalizedCompare.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/ToolTipText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace tw {

std::vector<BrowserTab> TabListing::sorted(const std::vector<BrowserTab>& tabs)
{
    std::vector<BrowserTab> out = tabs;
    // stable_sort keeps the delivered order among equal tabs; when the active flags differ, the
    // comparator returns true only for an active a, so active tabs lead.
    std::stable_sort(out.begin(), out.end(), [](const BrowserTab& a, const BrowserTab& b) {
        if (a.isActive != b.isActive)
            return a.isActive;
        return localizedCaseInsensitiveCompare(a.title, b.title) < 0;
    });
    return out;
}

QString TabListing::hostLetter(const std::string& urlString)
{
    QUrl url(QString::fromStdString(urlString), QUrl::StrictMode);
    if (!url.isValid())
        return "?";
    QString host = url.host().toLower();
    if (host.isEmpty())
        return "?";
    host.remove("www.");
    if (host.isEmpty())
        return "?";
    // One whole character, also outside the basic plane.
    int length = host.at(0).isHighSurrogate() && host.size() > 1 ? 2 : 1;
    return host.left(length).toUpper();
}

QString TabListing::word(std::size_t count)
{
    return count == 1 ? QStringLiteral("tab") : QStringLiteral("tabs");
}

QString TabListing::fullHeader(std::size_t count)
{
    return QCoreApplication::translate("TabListing", "%1 %2 open").arg(qulonglong(count)).arg(word(count));
}

QString TabListing::compactHeader(std::size_t count)
{
    return QCoreApplication::translate("TabListing", "%1 %2").arg(qulonglong(count)).arg(word(count));
}

QString TabListing::overflow(std::size_t count)
{
    // The guard keeps the unsigned subtraction from wrapping: 8 or fewer tabs give "+ 0 more".
    std::size_t more = count > compactLimit ? count - compactLimit : 0;
    return QCoreApplication::translate("TabListing", "+ %1 more").arg(qulonglong(more));
}

QString TabListing::activeMark()
{
    return QCoreApplication::translate("TabListing", "active");
}

QString TabListing::shownTitle(const BrowserTab& tab, const QFont& font, qreal room)
{
    // ElideMiddle keeps both ends of a title wider than room and replaces its middle with an
    // ellipsis.
    return QFontMetricsF(font).elidedText(QString::fromStdString(tab.title), Qt::ElideMiddle, room);
}

void TabListing::setRowHelp(QWidget& row, const BrowserTab& tab)
{
    ToolTipText::set(row, tab.urlString);
    QString name = QString::fromStdString(tab.title);
    if (tab.isActive)
        name += QStringLiteral(", ") + activeMark();
    // Setting the name only when it differs avoids a name-changed notification to assistive tools
    // on every refresh.
    if (row.accessibleName() != name)
        row.setAccessibleName(name);
}

void TabListing::paintBadge(QPainter& painter, const QRectF& box, const QString& letter, bool active, qreal radius,
    qreal fontSize)
{
    // save and restore bracket the hint, font and pen changes, so the caller's painter comes back
    // as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // The active tab's sage fill is at 0.25 strength; the others get 0.12.
    painter.fillPath(shape, Color::at(Color::brandSage(), active ? 0.25 : 0.12));
    painter.setFont(Font::system(fontSize, Font::Weight::semibold));
    painter.setPen(active ? Color::brandSage() : Color::textSecondary());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, letter);
    painter.restore();
}

} // namespace tw
