// Screenshots as test artefacts: a person looks at them afterwards; nothing compares pixels.
#pragma once

#include <string>

namespace VX::TestRig {

// Saves the whole screen as `name` (a .bmp) into the folder named by VX_ARTIFACTS (a Linux
// path, reached through Wine's Z: drive). Under the rig the screen is this test binary's own
// Wine virtual desktop on a display of its own: no other test's windows show up in it.
// False when the variable is unset or writing fails.
bool SaveScreenshot(const std::wstring& name);

}  // namespace VX::TestRig
