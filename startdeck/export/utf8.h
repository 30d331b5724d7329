#pragma once

// UTF-16 to UTF-8 and back, for export files. Writing replaces an unpaired surrogate (which
// registry and service names may hold, and UTF-8 cannot) with U+FFFD; reading accepts only
// well-formed UTF-8.

#include <string>
#include <string_view>

namespace Security::Export {

std::string ToUtf8(std::u16string_view text);
// An unpaired surrogate becomes U+FFFD, as ToUtf8 writes it.
std::u16string WithoutLoneSurrogates(std::u16string_view text);
// False, with `out` unspecified, when `bytes` is not well-formed UTF-8.
bool FromUtf8(std::string_view bytes, std::u16string& out);

}  // namespace Security::Export
