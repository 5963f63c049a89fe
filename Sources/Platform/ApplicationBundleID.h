#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tw {

// The application a process's bundle ID belongs to: the part before the first ".helper" (any
// case), so a helper process counts for its application. Any thread.
inline std::string applicationBundleID(std::string_view processBundleID)
{
    // ASCII folding keeps every byte where it was, so a position in the folded copy is one in
    // the original; bytes of multi-byte characters never fold into ".helper".
    std::string folded(processBundleID);
    std::transform(folded.begin(), folded.end(), folded.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    auto cut = folded.find(".helper");
    return std::string(processBundleID.substr(0, cut));
}

} // namespace tw
