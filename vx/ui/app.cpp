#include "vx/ui/app.h"

namespace VX::UI {

bool InitCommonControls(DWORD classes) {
    INITCOMMONCONTROLSEX init = {};
    init.dwSize = sizeof(init);
    init.dwICC = classes;
    return ::InitCommonControlsEx(&init) != FALSE;
}

}  // namespace VX::UI
