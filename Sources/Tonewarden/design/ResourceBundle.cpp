/*
 * Builds a resource path as root/name.type and returns it only when a file exists there. The main
 * bundle is one static instance rooted in Qt's compiled resources.
 */
#include "Tonewarden/design/ResourceBundle.h"

#include <QFileInfo>

namespace tw {

ResourceBundle::ResourceBundle(QString root)
    : root_(std::move(root))
{
}

const ResourceBundle& ResourceBundle::main()
{
    static const ResourceBundle bundle(QStringLiteral(":/tonewarden"));
    return bundle;
}

std::optional<QString> ResourceBundle::path(const QString& name, const QString& type) const
{
    QString candidate = root_ + '/' + name + '.' + type;
    if (!QFileInfo(candidate).isFile())
        return std::nullopt;
    return candidate;
}

} // namespace tw
