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
// host program runs (resolved through `env`), else a shortcut's target, else the path. The
// program is a shortcut's target, else the resolved path; when it is one of the system's
// host programs (FindHostTarget decides), `host` is its file name and `checkedFile` the file
// it runs, empty when its arguments name none or one that is not there. The arguments are the
// text after the target for a shortcut, else what the resolver leaves after the program in
// the command line; a command line that resolves to another file gives none. Entries that
// start no host cost no parse; the others one parse of their command line.
void FillCheckedFile(StartupItem& item, VX::CmdLine::ICmdLineEnv& env);

// The item's trust from its checked file's signature: state, publisher and reason as the
// signature gives them; `windowsEntry` when a file was checked, verifies, is signed by
// Windows' publisher and chains to a Microsoft root. `notes`, one sentence per rule that
// applies, joined with "; ":
//  - a file that is not verified (Not verified or Unsigned) in a folder any user can write,
//    started by a machine-wide entry (IsMachineWide);
//  - an image debugger (Image File Execution Options\<program>\Debugger, either view) on a
//    program the logon screen starts (sethc, utilman, osk, narrator, magnify, displayswitch,
//    atbroker), whatever its signature;
//  - a file that is not verified started by Winlogon, AppInit_DLLs or BootExecute.
// "Not verified" here means a file was read and fails: Not checked (missing, unreadable, no
// file to check) has its own marking and gives no note.
ItemTrust JudgeItem(const StartupItem& item, const Signature& signature,
                    const WritableFolders& folders);

// True when `file` lies anywhere below one of `folders.trees` or directly inside one of
// `folders.roots`. Whole folder names, ASCII case aside; "\\?\" prefixes, '/', "." and
// ".." and trailing backslashes are tolerated.
bool InWritableFolder(const std::wstring& file, const WritableFolders& folders);

// The Publisher column: "(Verified) Name", "(Not verified) Name", empty when unsigned, not
// checked or not answered yet.
std::wstring PublisherText(const ItemTrust& trust);
// The export's Signature field: "Verified", "Not verified: reason", "Unsigned", "Not checked";
// empty while not answered.
std::wstring SignatureText(const ItemTrust& trust);

}  // namespace Security::Trust
