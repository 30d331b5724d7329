#pragma once

// Test fixture: empties both startup folders, both store folders and 360safe's folders of
// the test prefix before and after each test, and makes real shortcuts.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include <gtest/gtest.h>

#include "startdeck/sources/folders/system_folder_cache.h"
#include "startdeck/sources/store/test_folders.h"
#include "vx/win/com_ptr.h"

class StartupFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(userStartup_.empty());
        ASSERT_FALSE(commonStartup_.empty());
        Clean();
    }
    void TearDown() override { Clean(); }

    void Clean() {
        for (const std::wstring& folder : {userStartup_, commonStartup_}) {
            TestFolders::RemoveTree(folder);
            ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr));
        }
        TestFolders::RemoveTree(userStoreRoot_);
        TestFolders::RemoveTree(commonStoreRoot_);
        TestFolders::RemoveTree(user360_);
        TestFolders::RemoveTree(common360_);
    }

    // A shortcut made by the shell's link object. An empty target makes a link to the
    // Control Panel folder, which names no file.
    static void MakeShortcut(const std::wstring& path, const std::wstring& target,
                             const std::wstring& arguments = L"") {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        {
            VX::Win::ComPtr<IShellLinkW> link;
            ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, link.ReceiveVoid()));
            if (target.empty()) {
                PIDLIST_ABSOLUTE controls = nullptr;
                ASSERT_EQ(S_OK, ::SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &controls));
                ASSERT_EQ(S_OK, link->SetIDList(controls));
                ::CoTaskMemFree(controls);
            } else {
                ASSERT_EQ(S_OK, link->SetPath(target.c_str()));
            }
            ASSERT_EQ(S_OK, link->SetArguments(arguments.c_str()));
            VX::Win::ComPtr<IPersistFile> file;
            ASSERT_EQ(S_OK, link.As(&file));
            ASSERT_EQ(S_OK, file->Save(path.c_str(), TRUE));
        }
        ::CoUninitialize();
    }

    static std::wstring Join(const std::wstring& folder, const std::wstring& name) {
        return folder + L"\\" + name;
    }

    const std::wstring userStartup_ = SystemFolderCache::Instance().StartupFolder();
    const std::wstring commonStartup_ = SystemFolderCache::Instance().CommonStartupFolder();
    const std::wstring userStoreRoot_ = TestFolders::Known(CSIDL_APPDATA) + L"\\Ormex";
    const std::wstring commonStoreRoot_ = TestFolders::Known(CSIDL_COMMON_APPDATA) + L"\\Ormex";
    const std::wstring userStore_ = userStoreRoot_ + L"\\userrun";
    const std::wstring commonStore_ = commonStoreRoot_ + L"\\Cache\\commrun";
    const std::wstring user360_ = TestFolders::Known(CSIDL_APPDATA) + L"\\360safe";
    const std::wstring common360_ = TestFolders::Known(CSIDL_COMMON_APPDATA) + L"\\360safe";
    // An existing file for shortcuts to point at.
    const std::wstring notepad_ = SystemFolderCache::Instance().WindowsFolder() + L"\\notepad.exe";
};
