// The lookup page: a tiny HTML form that posts a file's SHA-1 digest to the online hash
// lookup service and submits itself. Text building and the endpoint check (portable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace VX::Lookup {

// Scheme and host of the lookup service when the setting is absent or not plain.
inline constexpr std::string_view kDefaultLookupEndpoint = "https://lookup.vexil-security.invalid";

// The page is formatted into a buffer of this many bytes, its terminating zero included.
inline constexpr size_t kLookupPageBufferSize = 4096;

// The page text for `endpoint` (scheme and host) and the 40-digit hex digest, cut to
// kLookupPageBufferSize - 1 bytes.
std::string LookupPageText(std::string_view endpoint, std::string_view hexDigest);

// The 20 digest bytes as 40 lowercase hexadecimal digits.
std::string HexDigest(const uint8_t (&digest)[20]);

// True only for "http://" or "https://" (scheme in any case), a host name of dot-separated
// labels of letters, digits and hyphens (a dotted IPv4 address passes too) and an optional
// ":port" (1 to 65535). Nothing else: no path, query, fragment, user-info, quote, bracket,
// space, control or non-ASCII character. The value goes into the page's markup unescaped.
bool IsPlainEndpoint(std::u16string_view endpoint);

// `setting` when it is a plain endpoint, otherwise kDefaultLookupEndpoint.
std::string EndpointOrDefault(std::u16string_view setting);

}  // namespace VX::Lookup
