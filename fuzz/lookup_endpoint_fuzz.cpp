// The lookup endpoint setting is outside input that goes into the page's markup unescaped:
// whatever passes IsPlainEndpoint must leave the page's structure intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vx/lookup/lookup_page.h"

using namespace VX::Lookup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the rest becomes the setting: little-endian UTF-16 units, or
    // widened bytes, bare or after a scheme so that host and port checks are reached at once.
    std::u16string setting;
    switch (data[0] % 4) {
        case 0:
            for (size_t i = 1; i + 1 < size; i += 2) {
                setting += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            }
            break;
        case 1:
            setting.assign(data + 1, data + size);
            break;
        case 2:
            setting = u"https://";
            setting.append(data + 1, data + size);
            break;
        default:
            setting = u"HTTP://";
            setting.append(data + 1, data + size);
            break;
    }
    const std::string digits = "0123456789abcdef0123456789abcdef01234567";
    const std::string endpoint = EndpointOrDefault(setting);
    const bool plain = IsPlainEndpoint(setting);
    if (!plain && endpoint != kDefaultLookupEndpoint) {
        std::abort();
    }
    for (char c : endpoint) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '/';
        if (!allowed) {
            std::abort();
        }
    }
    const std::string page = LookupPageText(endpoint, digits);
    const std::string expected = "<form name=\"search\" method=\"post\" action=\"" + endpoint +
                                 "/search.html\"><input id=\"chain\" name=\"chain\" "
                                 "type=\"hidden\" value=\"" +
                                 digits +
                                 "\"/><script language=\"JavaScript\" type=\"text/JavaScript\">"
                                 "search.submit()</script></form>";
    if (page != expected) {
        std::abort();
    }

    // Any text as the endpoint: the page never outgrows its buffer.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (LookupPageText(raw, digits).size() >= kLookupPageBufferSize) {
        std::abort();
    }
    return 0;
}
