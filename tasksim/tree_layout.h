// Where the stand-in keeps its tree of folders and tasks, shared by the server and the tests
// that describe the tree. Under HKEY_CURRENT_USER:
//
//   Software\VexilTest\TaskSim               the root folder "\"
//     Folders\<name>                         a subfolder, laid out like the root
//     Tasks\<name>                           a registered task:
//       Enabled     REG_DWORD  1 (default) or 0
//       Hidden      REG_DWORD  1: listed only with TASK_ENUM_HIDDEN
//       State       REG_DWORD  TASK_STATE; default 1 (disabled) or 3 (ready) from Enabled
//       Description REG_SZ     absent: no description (a null BSTR)
//       Fail        REG_SZ     properties whose read fails, e.g. "Name;Actions"
//       Actions\1, Actions\2 ... (1-based, in name order)
//         Type      REG_DWORD  TASK_ACTION_TYPE (0 exec, 5 COM handler, 6 e-mail, 7 message)
//         Path, Arguments REG_SZ
//
// Registry rather than memory so that the tree is shared with child processes and survives
// the server's unloading; changes (put_Enabled, DeleteTask) land there.
#pragma once

namespace TaskSim {

inline constexpr wchar_t kTreeKey[] = L"Software\\VexilTest\\TaskSim";
// Exported by tasksim.dll: live COM objects the server has handed out and not yet released.
inline constexpr char kObjectCountExport[] = "TaskSimObjectCount";

}  // namespace TaskSim
