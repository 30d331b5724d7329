#pragma once

// One entry that starts with Windows, as the scan hands it to the window and the item actions
// read and update it.

#include <cstdint>
#include <string>

enum StartupItemKind : std::int32_t {
    Startup = 0,  // Run values and startup-folder files, live and disabled
    Task = 1,
    Service = 2,
    Other = 3,  // the other places programs start from; listed only
};

// Where a Startup entry lives. Codes below 100 are registry values, from 100 on files; each
// live code has one disabled counterpart (1/3, 2/4, 101/103, 102/104).
enum StartupLocation : std::int32_t {
    HklmRun = 1,
    HkcuRun = 2,
    HklmRunDisabled = 3,
    HkcuRunDisabled = 4,
    CommonStartup = 101,
    UserStartup = 102,
    CommonStartupDisabled = 103,
    UserStartupDisabled = 104,
};

// Windows' own on/off switch for a Run value or startup file (Task Manager, Settings): a value of
// the entry's name under Explorer\StartupApproved. Read, never written.
enum WindowsSwitch : std::int32_t {
    WindowsSwitchNone = 0,  // no switch value for the entry
    WindowsSwitchAllowed = 1,
    WindowsSwitchDisabled = 2,
};

// What the signature check says of the file an entry starts.
enum SignatureStatus : std::int32_t {
    SignaturePending = 0,  // not answered yet
    SignatureVerified = 1,
    SignatureNotVerified = 2,  // signed, but the signature or its chain fails
    SignatureUnsigned = 3,
    SignatureNotChecked = 4,  // the file could not be read
};

// Who an entry's file comes from and whether the row deserves a look. Filled after the entry
// has been delivered: a row shows first and learns its publisher when its check answers.
struct ItemTrust {
    std::int32_t signature = SignaturePending;
    std::wstring publisher;     // the signer's name, when a signer was read
    std::wstring reason;        // why not verified, or why not checked
    bool windowsEntry = false;  // verified, signed by Windows' publisher, chained to Microsoft
    std::wstring notes;         // why the row is notable; empty: it is not
};

struct StartupItem {
    bool enabled = false;
    std::wstring name;         // the key the operations address the entry by
    std::wstring description;  // task/service description, else from the version resource
    std::wstring path;         // resolved executable; for folder entries the file itself
    std::wstring target;       // folder entries only: the shortcut's target
    std::wstring displayName;  // "Name" column of tasks and services
    std::wstring commandLine;  // as the source stores it
    std::int32_t kind = Startup;
    std::int32_t location = 0;          // Startup entries only; 0 for tasks and services
    std::int32_t schedulerVersion = 0;  // tasks only: 1 (.job work item) or 2 (registered task)
    bool alsoIn360Store = false;        // disabled Run values also held by 360safe
    std::wstring where;                 // the key, folder or task path the entry lives in
    bool fileMissing = false;           // the resolved path names no file that exists
    std::int32_t windowsSwitch = WindowsSwitchNone;  // Windows' own startup switch, read only
    // Numbers the entries of all scans of the process from 1, never twice: a check's answer
    // names the entry it is for. 0: not numbered.
    std::int32_t serial = 0;
    // The file whose signature counts: what a host program (rundll32.exe, a script host ...)
    // runs, else a shortcut's target, else `path`. Empty: nothing to check.
    std::wstring checkedFile;
    std::wstring host;  // the host program's file name when checkedFile is what it runs
    ItemTrust trust;
};

using ItemCallback = void (*)(const StartupItem* item);
using FinishedCallback = void (*)();

// True for equal codes and for a live code with its disabled counterpart, in either order.
inline bool isSameStartupPlace(std::int32_t a, std::int32_t b) {
    if (a == b)
        return true;
    const std::int32_t lo = a < b ? a : b;
    const std::int32_t hi = a < b ? b : a;
    return (lo == HklmRun && hi == HklmRunDisabled) || (lo == HkcuRun && hi == HkcuRunDisabled) ||
           (lo == CommonStartup && hi == CommonStartupDisabled) ||
           (lo == UserStartup && hi == UserStartupDisabled);
}
