/*
 * Maps the symbol names that views use to image files and loads them as template images. Each
 * table entry's source is either an Adwaita icon, found by file path in the installed theme
 * folders, or an SVG under symbols/ in the program's resource bundle. Loaded images, and failures
 * too, are kept per name, so each file is read once and each missing one is logged once. paint and
 * paintCentered both draw through that cache.
 */
#include "Tonewarden/design/Symbol.h"

#include "Platform/Logger.h"
#include "Tonewarden/design/ResourceBundle.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>

namespace tw {

namespace {

const Logger& logger()
{
    static const Logger value("Symbol");
    return value;
}

// The icon folders of the Adwaita theme as the distributions install it: older releases keep
// symbolic icons under scalable/<context>/, newer ones under symbolic/<context>/.
QStringList adwaitaFolders()
{
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // /usr/share is always searched, even when the standard locations leave it out.
    if (!roots.contains("/usr/share"))
        roots << "/usr/share";
    QStringList folders;
    for (const QString& root : roots) {
        // Within each root, symbolic/ comes before scalable/ and contexts are sorted by name. This
        // order decides which file wins when several folders hold the same icon.
        for (const char* kind : { "symbolic", "scalable" }) {
            QDir base(root + "/icons/Adwaita/" + kind);
            if (!base.exists())
                continue;
            for (const QString& context : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                folders << base.filePath(context);
        }
    }
    return folders;
}

std::optional<QString> adwaitaIcon(const QString& icon)
{
    // The folder list is built on the first lookup and then kept, so a theme installed later is
    // not seen until the program restarts.
    static const QStringList folders = adwaitaFolders();
    for (const QString& folder : folders) {
        // For emblem-system this looks for <folder>/emblem-system-symbolic.svg and returns the
        // first folder that has it.
        QString candidate = folder + '/' + icon + "-symbolic.svg";
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

} // namespace

const std::vector<Symbol::Entry>& Symbol::entries()
{
    // Built once, on first use. names() and path() walk it in this order, and several names may
    // share one Adwaita icon.
    static const std::vector<Entry> table = {
        // Sections, navigation and actions
        { "slider.horizontal.3", "own:slider.horizontal.3" },
        { "rectangle.stack", "own:rectangle.stack" },
        { "rectangle.stack.fill", "own:rectangle.stack.fill" },
        { "waveform", "own:waveform" },
        { "waveform.path", "own:waveform.path" },
        { "waveform.badge.minus", "own:waveform.badge.minus" },
        { "timer", "own:timer" },
        { "gear", "adwaita:emblem-system" },
        { "gearshape", "adwaita:emblem-system" },
        { "line.3.horizontal", "adwaita:open-menu" },
        { "power", "adwaita:system-shutdown" },
        { "checkmark", "adwaita:object-select" },
        { "checkmark.circle.fill", "own:checkmark.circle.fill" },
        { "xmark", "adwaita:window-close" },
        { "plus", "adwaita:list-add" },
        { "plus.circle.fill", "own:plus.circle.fill" },
        { "minus.circle", "own:minus.circle" },
        { "trash", "adwaita:user-trash" },
        { "magnifyingglass", "adwaita:system-search" },
        { "arrow.right", "own:arrow.right" },
        { "arrow.up.right", "own:arrow.up.right" },
        { "arrow.up.right.square", "own:arrow.up.right.square" },
        { "arrow.down.circle", "own:arrow.down.circle" },
        { "arrow.down.circle.fill", "own:arrow.down.circle.fill" },
        { "chevron.right", "own:chevron.right" },
        { "chevron.down", "own:chevron.down" },
        { "chevron.up.chevron.down", "own:chevron.up.chevron.down" },
        // Applications, modes and features
        { "app.fill", "own:app.fill" },
        { "moon.fill", "own:moon.fill" },
        { "moon.zzz", "own:moon.zzz" },
        { "bolt.fill", "own:bolt.fill" },
        { "dot.radiowaves.right", "own:dot.radiowaves.right" },
        { "rectangle.connected.to.line.below", "own:rectangle.connected.to.line.below" },
        { "lock.shield.fill", "own:lock.shield.fill" },
        { "command", "adwaita:input-keyboard" },
        { "mouth", "own:mouth" },
        // Audio and devices
        { "speaker.wave.2", "adwaita:audio-volume-high" },
        { "speaker.slash", "adwaita:audio-volume-muted" },
        { "speaker.slash.fill", "adwaita:audio-volume-muted" },
        { "headphones", "adwaita:audio-headphones" },
        { "headphones.circle.fill", "own:headphones.circle.fill" },
        { "airpods", "adwaita:audio-headphones" },
        { "airpods.max", "adwaita:audio-headphones" },
        { "display", "adwaita:video-display" },
        { "tv", "adwaita:tv" },
        { "hifispeaker.2.fill", "adwaita:audio-speakers" },
        { "music.note", "adwaita:audio-x-generic" },
        // Transport
        { "play.fill", "adwaita:media-playback-start" },
        { "pause.fill", "adwaita:media-playback-pause" },
        { "backward.fill", "adwaita:media-seek-backward" },
        { "forward.fill", "adwaita:media-seek-forward" },
        { "forward.end.fill", "adwaita:media-skip-forward" },
    };
    return table;
}

QStringList Symbol::names()
{
    QStringList result;
    for (const Entry& entry : entries())
        result << entry.name;
    return result;
}

std::optional<QString> Symbol::path(const QString& name)
{
    for (const Entry& entry : entries()) {
        // The first entry with a matching name decides. An unknown name falls through to nullopt.
        if (entry.name != name)
            continue;
        if (entry.source.startsWith("adwaita:"))
            return adwaitaIcon(entry.source.mid(8));
        // Any other source loses its first four characters, the own: prefix, so own:timer is
        // looked up as symbols/timer.svg in the main bundle.
        return ResourceBundle::main().path("symbols/" + entry.source.mid(4), "svg");
    }
    return std::nullopt;
}

std::optional<TemplateImage> Symbol::image(const QString& name)
{
    // Keyed by name and holding nullopt for failures too, so a bad name is resolved and logged
    // once and afterwards answered from here.
    static std::map<QString, std::optional<TemplateImage>> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    std::optional<QString> file = path(name);
    std::optional<TemplateImage> result = file ? TemplateImage::load(*file) : std::nullopt;
    if (!result)
        logger().error("no image for symbol \"" + name.toStdString() + "\"");
    loaded.emplace(name, result);
    return result;
}

void Symbol::paint(QPainter& painter, const QRectF& bounds, const QString& name, const QColor& color)
{
    // A missing symbol draws nothing; image() has already logged the miss.
    if (auto symbol = image(name))
        symbol->paintFitted(painter, bounds, color);
}

void Symbol::paintCentered(QPainter& painter, const QPointF& center, qreal pointSize,
    const QString& name, const QColor& color)
{
    // A pointSize square centred on the point: size 16 at (20, 20) covers 12 to 28 on each axis.
    QRectF box(0, 0, pointSize, pointSize);
    box.moveCenter(center);
    paint(painter, box, name, color);
}

} // namespace tw
