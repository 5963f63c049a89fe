#pragma once

#include <optional>
#include <string>

namespace tw {

class Defaults;

// The product's web site, its download page and the feedback address, as settings of their
// own so a distribution can point them elsewhere. Only web pages (https, http) and mail links
// are ever handed on to be opened.
//
// Threads: main thread (the defaults' rule). The defaults must outlive the links.
class ProductLinks {
public:
    static constexpr const char* webBaseKey = "tonewarden.webBase";
    static constexpr const char* feedbackAddressKey = "tonewarden.feedbackAddress";
    static constexpr const char* defaultWebBase = "https://tonewarden.example";
    static constexpr const char* defaultFeedbackAddress = "feedback@tonewarden.example";

    explicit ProductLinks(const Defaults& defaults);

    // The stored web base, or the default when it is absent or not a string.
    std::string webBase() const;
    std::string feedbackAddress() const;
    // The web base without one trailing "/", then "/download"; none when that is not a web
    // address that may be opened.
    std::optional<std::string> downloadURL() const;
    // "mailto:" and the feedback address; none when that is not a mail link.
    std::optional<std::string> feedbackURL() const;

    // An absolute http or https address with a host, or a mailto link with an address.
    static bool isOpenable(const std::string& url);

private:
    const Defaults& defaults_;
};

} // namespace tw
