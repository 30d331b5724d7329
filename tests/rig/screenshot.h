// Screenshots as test artefacts: a person looks at them afterwards; nothing compares pixels.
#pragma once

#include <string>

namespace VX::TestRig {

// Saves the whole screen as `name` (a .bmp) into the folder named by VX_ARTIFACTS (a Linux
// path, reached through Wine's Z: drive). False when the variable is unset or writing fails.
bool SaveScreenshot(const std::wstring& name);

}  // namespace VX::TestRig
