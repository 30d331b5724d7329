#include <windows.h>

#include "startdeck/trust/entry_trust.h"

namespace Security::Trust {

WritableFolders MachineWritableFolders() {
    return {};
}

}  // namespace Security::Trust
