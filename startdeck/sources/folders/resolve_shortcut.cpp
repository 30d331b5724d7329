#include "startdeck/sources/folders/resolve_shortcut.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "vx/win/com_ptr.h"

namespace {

BOOL ReadLink(const std::wstring& shortcutPath, std::wstring& target, std::wstring& arguments) {
    VX::Win::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.ReceiveVoid()))) {
        return FALSE;
    }
    VX::Win::ComPtr<IPersistFile> file;
    if (FAILED(link.As(&file)) || FAILED(file->Load(shortcutPath.c_str(), STGM_READ))) {
        return FALSE;
    }
    // Buffers of the path limit: longer argument texts are cut to 259 characters.
    wchar_t path[MAX_PATH] = {};
    wchar_t args[MAX_PATH] = {};
    link->GetPath(path, MAX_PATH, nullptr, SLGP_UNCPRIORITY);
    link->GetArguments(args, MAX_PATH);
    path[MAX_PATH - 1] = L'\0';
    args[MAX_PATH - 1] = L'\0';
    if (path[0] == L'\0') {
        return FALSE;
    }
    target = path;
    if (args[0] != L'\0') {
        arguments = args;
    }
    return TRUE;
}

}  // namespace

BOOL ResolveShortcut(const std::wstring& shortcutPath, std::wstring& target,
                     std::wstring& arguments) {
    const HRESULT init = ::CoInitialize(nullptr);
    // The COM pointers are released inside ReadLink, before COM is left.
    const BOOL result = ReadLink(shortcutPath, target, arguments);
    if (SUCCEEDED(init)) {
        ::CoUninitialize();
    }
    return result;
}
