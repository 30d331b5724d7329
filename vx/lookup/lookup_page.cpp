/*
 * Builds the self-submitting lookup form, writes digests as hex and decides whether a configured
 * endpoint may stand in the markup. LookupPageText inserts its arguments unescaped and checks
 * neither, so an endpoint from the setting has to go through EndpointOrDefault first. That check
 * works from the front: the scheme is taken off, the text after the first colon must be a port,
 * and what is left must be a host name. The functions keep no state between calls.
 */
#include "vx/lookup/lookup_page.h"

namespace VX::Lookup {

namespace {

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Removes `scheme` (lowercase, with "://") from the front of `s`, ignoring case.
bool ConsumeScheme(std::u16string_view& s, std::u16string_view scheme) {
    if (s.size() < scheme.size()) {
        return false;
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (AsciiLower(s[i]) != scheme[i]) {
            return false;
        }
    }
    // Reached only after a full match, so a failed call leaves `s` whole for the next scheme to be
    // tried.
    s.remove_prefix(scheme.size());
    return true;
}

// Dot-separated labels of 1 to 63 letters, digits and hyphens, no hyphen at either end.
bool IsHostName(std::u16string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    size_t labelStart = 0;
    // Runs one step past the last character, so that the end closes the last label as a dot would:
    // in "a-b.c" labels close at i = 3 and i = 5.
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == u'.') {
            const size_t length = i - labelStart;
            // The zero length must be tested first: for a leading dot i is 0, and host[i - 1]
            // would lie outside the text.
            if (length == 0 || length > 63 || host[labelStart] == u'-' || host[i - 1] == u'-') {
                return false;
            }
            labelStart = i + 1;
        } else if (!IsAsciiLetter(host[i]) && !IsDigit(host[i]) && host[i] != u'-') {
            return false;
        }
    }
    return true;
}

bool IsPort(std::u16string_view port) {
    // Five digits keep the value at 99999 or less, so the sum below cannot overflow. Leading zeros
    // count: "00080" passes as 80, "000080" does not.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char16_t c : port) {
        if (!IsDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

std::string LookupPageText(std::string_view endpoint, std::string_view hexDigest) {
    std::string page;
    page.reserve(256 + endpoint.size() + hexDigest.size());
    page += "<form name=\"search\" method=\"post\" action=\"";
    page += endpoint;
    page += "/search.html\">";
    page += "<input id=\"chain\" name=\"chain\" type=\"hidden\" value=\"";
    page += hexDigest;
    page += "\"/>";
    page += "<script language=\"JavaScript\" type=\"text/JavaScript\">search.submit()</script>";
    page += "</form>";
    // A plain endpoint has at most 8 + 253 + 6 = 267 characters, so with a 40-digit digest the
    // page stays far below this limit.
    if (page.size() > kLookupPageBufferSize - 1) {
        page.resize(kLookupPageBufferSize - 1);
    }
    return page;
}

std::string HexDigest(const uint8_t (&digest)[20]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(40, '0');
    for (size_t i = 0; i < 20; ++i) {
        // High half first: 0xA9 becomes 'a', then '9'.
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

bool IsPlainEndpoint(std::u16string_view endpoint) {
    std::u16string_view rest = endpoint;
    if (!ConsumeScheme(rest, u"https://") && !ConsumeScheme(rest, u"http://")) {
        return false;
    }
    const size_t colon = rest.find(u':');
    if (colon != std::u16string_view::npos && !IsPort(rest.substr(colon + 1))) {
        return false;
    }
    // Without a colon, substr(0, npos) is the whole rest. With two, as in "host:80:80", the port
    // text is "80:80", which IsPort has already refused.
    return IsHostName(rest.substr(0, colon));
}

std::string EndpointOrDefault(std::u16string_view setting) {
    if (!IsPlainEndpoint(setting)) {
        return std::string(kDefaultLookupEndpoint);
    }
    // Plain endpoints are ASCII.
    std::string endpoint(setting.size(), '\0');
    for (size_t i = 0; i < setting.size(); ++i) {
        endpoint[i] = static_cast<char>(setting[i]);
    }
    return endpoint;
}

}  // namespace VX::Lookup
