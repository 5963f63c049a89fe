#pragma once

#include <string>

namespace tw {

// Whether the program starts when the user logs in. Main thread.
class LoginItems {
public:
    enum class Status { Enabled, NotRegistered };

    virtual ~LoginItems() = default;
    virtual Status status() const = 0;
    // Both return false and a readable reason when the change could not be made.
    virtual bool registerMainApp(std::string& error) = 0;
    virtual bool unregisterMainApp(std::string& error) = 0;
};

} // namespace tw
