#include "Tonewarden/app/PrivateDirectory.h"

#include "Platform/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace tw {

namespace {

void logError(const QString& message)
{
    Logger("PrivateDirectory").error(message.toStdString());
}

} // namespace

PrivateDirectory::Verdict PrivateDirectory::check(const QString& path, uid_t owner)
{
    if (!QDir::isAbsolutePath(path))
        return Verdict::relative;
    struct stat status {};
    // lstat: a link is not the directory it points to, and whoever made the link chose where.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Verdict::missing;
    if (!S_ISDIR(status.st_mode))
        return Verdict::notADirectory;
    if (status.st_uid != owner)
        return Verdict::ownedByAnother;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Verdict::openToOthers;
    return Verdict::isPrivate;
}

bool PrivateDirectory::ensure(const QString& path, uid_t owner)
{
    // Nothing is made where a relative path happens to point now; the check below says so.
    if (QDir::isAbsolutePath(path)) {
        QDir().mkpath(QFileInfo(path).path());
        const QByteArray encoded = QFile::encodeName(path);
        // Made with its mode, never loosened later: a directory that exists is only checked.
        if (::mkdir(encoded.constData(), 0700) == 0)
            ::chmod(encoded.constData(), 0700); // whatever the umask took away, the owner needs
    }
    const Verdict verdict = check(path, owner);
    if (verdict == Verdict::isPrivate)
        return true;
    logError(QStringLiteral("%1 is %2; it is not used for files only this user may write")
                 .arg(path, QString::fromLatin1(describe(verdict))));
    return false;
}

QString PrivateDirectory::forUser(const QString& runtimeDirectory, const QString& fallback, uid_t owner)
{
    if (!runtimeDirectory.isEmpty()) {
        const Verdict verdict = check(runtimeDirectory, owner);
        if (verdict == Verdict::isPrivate)
            return QDir::cleanPath(runtimeDirectory);
        logError(QStringLiteral("the runtime directory %1 ($XDG_RUNTIME_DIR) is %2; using %3 instead")
                     .arg(runtimeDirectory, QString::fromLatin1(describe(verdict)), fallback));
    }
    if (!fallback.isEmpty() && ensure(fallback, owner))
        return QDir::cleanPath(fallback);
    logError(QStringLiteral("no directory only this user can write: neither the runtime directory nor %1").arg(fallback));
    return {};
}

const char* PrivateDirectory::describe(Verdict verdict)
{
    switch (verdict) {
    case Verdict::isPrivate:
        return "private";
    case Verdict::relative:
        return "not an absolute path";
    case Verdict::missing:
        return "missing";
    case Verdict::notADirectory:
        return "not a directory (or a link)";
    case Verdict::ownedByAnother:
        return "owned by another user";
    case Verdict::openToOthers:
        return "open to other users (its mode is not 0700)";
    }
    return "unknown";
}

} // namespace tw
