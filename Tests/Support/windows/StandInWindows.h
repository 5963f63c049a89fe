#pragma once

#include "Tonewarden/shell/WindowFactory.h"

namespace tw::test {

// The shell's two windows as plain stand-ins, so the shell's window handling is tested without
// the main window and onboarding libraries.
WindowFactory standInWindows();

} // namespace tw::test
