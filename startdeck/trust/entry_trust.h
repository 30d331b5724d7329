#pragma once

// What an entry's signature says about the entry: which file's signature counts for it, the
// texts the list and the export show, which entries are Windows' own and which rows deserve a
// look. Plain rules only, no guessing from names. Portable: the file system is reached
// through ICmdLineEnv and the machine's folders are given.

#include <string>
#include <vector>

#include "startdeck/cmdline/cmdline_env.h"
#include "startdeck/scan/startup_item.h"
#include "startdeck/trust/signature.h"

namespace Security::Trust {

// Folders any user of the machine can write to.
struct WritableFolders {
    std::vector<std::wstring> trees;  // a file anywhere below: profiles, Temp, Users\Public
    std::vector<std::wstring> roots;  // a file directly inside: the common application data
};

// The machine's writable folders (Windows only).
WritableFolders MachineWritableFolders();

// Fills `checkedFile` and `host` from the item's command line and resolved path: the file a
// host program runs (resolved through `env`), else a shortcut's target, else the path.
void FillCheckedFile(StartupItem& item, VX::CmdLine::ICmdLineEnv& env);

// The item's trust from its checked file's signature.
ItemTrust JudgeItem(const StartupItem& item, const Signature& signature,
                    const WritableFolders& folders);

// The Publisher column: "(Verified) Name", "(Not verified) Name", empty when unsigned, not
// checked or not answered yet.
std::wstring PublisherText(const ItemTrust& trust);
// The export's Signature field: "Verified", "Not verified: reason", "Unsigned", "Not checked";
// empty while not answered.
std::wstring SignatureText(const ItemTrust& trust);

}  // namespace Security::Trust
