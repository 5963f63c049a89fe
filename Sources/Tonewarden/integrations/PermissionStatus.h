#pragma once

namespace tw {

// The state of one optional system permission.
enum class PermissionStatus { notDetermined, granted, denied };

} // namespace tw
