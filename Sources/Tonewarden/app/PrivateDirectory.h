#pragma once

#include <QString>

#include <sys/types.h>

namespace tw {

// A directory only its user can enter or write, for files another local user must not place,
// replace or take first (the single-instance lock and socket). Nothing in one is trusted until
// the directory itself is checked: a directory (not a link to one) named by an absolute path,
// owned by the user, with no access for group or others. A relative path names whatever the
// working directory of the moment holds, so it is never trusted. Main thread.
class PrivateDirectory {
public:
    enum class Verdict { isPrivate, relative, missing, notADirectory, ownedByAnother, openToOthers };

    PrivateDirectory() = delete;

    // What `path` is to `owner`.
    static Verdict check(const QString& path, uid_t owner);
    // `path` made for `owner` alone (mode 0700) when it is missing, then checked; true when it
    // is private. Logs why not.
    static bool ensure(const QString& path, uid_t owner);
    // The directory for a user's per-session files: the runtime directory `runtimeDirectory`
    // ($XDG_RUNTIME_DIR) when it is private, else `fallback` (a path in the user's own home)
    // made private; empty, with a log line, when neither can be trusted.
    static QString forUser(const QString& runtimeDirectory, const QString& fallback, uid_t owner);

    static const char* describe(Verdict verdict);
};

} // namespace tw
