/*
 * Chains the lookup on the calling thread: label text to path, path to digest, digest to page.
 */
#include "alertpop/ui/more_info.h"

#include <cstdint>

#include "vx/lookup/lookup_page.h"
#include "vx/lookup/lookup_page_win.h"

namespace VX::AlertUi {

namespace {

constexpr int kPathLabelChars = 1040;  // at most 1039 characters and the terminator

}  // namespace

LRESULT ShowLookupPage(HWND popup) {
    wchar_t path[kPathLabelChars] = {};
    ::GetDlgItemTextW(popup, kPathLabelId, path, kPathLabelChars);
    uint8_t digest[20] = {};
    VX::Lookup::HashFile(path, digest);
    // Whether the page was written makes no difference to the click.
    VX::Lookup::WriteLookupPage(VX::Lookup::HexDigest(digest));
    return 0;
}

}  // namespace VX::AlertUi
