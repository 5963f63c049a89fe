#pragma once

#include "Platform/simulated/SimulatedWorkspace.h"

namespace tw::test {

// A workspace whose running applications and installed locations the test sets.
using FakeWorkspace = SimulatedWorkspace;

} // namespace tw::test
