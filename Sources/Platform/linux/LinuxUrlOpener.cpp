/*
 * Hands web and mail links to the desktop through Qt after a strict parse and a scheme check, and
 * logs why any other link is refused.
 */
#include "Platform/linux/LinuxUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tw {

namespace {
    QUrl parsed(const std::string& url)
    {
        // Strict mode leaves malformed input as an invalid URL instead of one Qt repairs, so
        // isOpenable turns it down.
        return QUrl(QString::fromStdString(url), QUrl::StrictMode);
    }
}

LinuxUrlOpener::LinuxUrlOpener(LogSink* logSink)
    : logger_("LinuxUrlOpener", logSink)
{
}

bool LinuxUrlOpener::isOpenable(const std::string& url)
{
    QUrl parsedUrl = parsed(url);
    // The scheme is compared in lower case, so "HTTPS:" and "Mailto:" pass as well.
    QString scheme = parsedUrl.scheme().toLower();
    return parsedUrl.isValid() && (scheme == "https" || scheme == "http" || scheme == "mailto");
}

bool LinuxUrlOpener::open(const std::string& url)
{
    if (isOpenable(url)) {
        if (QDesktopServices::openUrl(parsed(url)))
            return true;
        logger_.error("the desktop could not open " + url);
        return false;
    }
    // Refused links are parsed again only to pick the log message; neither message changes the
    // false result.
    QString scheme = parsed(url).scheme().toLower();
    if (scheme == "x-apple.systempreferences")
        logger_.log("there is no system settings pane for " + url + " on this desktop");
    else
        logger_.log("not opening " + url + ": only web pages and mail links are opened");
    return false;
}

} // namespace tw
