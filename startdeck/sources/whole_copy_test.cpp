#include "startdeck/sources/whole_copy.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "vx/win/scoped_handle.h"

namespace {

class WholeCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
        static int serial = 0;
        folder_ = std::wstring(temp) + L"whole_copy_" + std::to_wstring(++serial);
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
        Write(Path(L"source.lnk"), "the entry");
    }
    std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }
    static void Write(const std::wstring& path, const std::string& text) {
        VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()),
                                        &written, nullptr));
    }
    static std::string Read(const std::wstring& path) {
        VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) {
            return "<missing>";
        }
        char buffer[256] = {};
        DWORD read = 0;
        ::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr);
        return std::string(buffer, read);
    }
    std::wstring folder_;
};

TEST_F(WholeCopyTest, TheTargetAppearsWholeOrNotAtAll) {
    const std::wstring target = Path(L"copy.lnk");
    const std::wstring partial = target + kPartialCopySuffix;

    // Changed before it takes its name.
    EXPECT_TRUE(CopyWhole(Path(L"source.lnk"), target, [&](const std::wstring& at) {
        EXPECT_EQ(at, partial);
        EXPECT_EQ(Read(target), "<missing>") << "the target before the copy is whole";
        Write(at, "prepared");
        return true;
    }));
    EXPECT_EQ(Read(target), "prepared");
    EXPECT_EQ(Read(partial), "<missing>");

    // An existing target stays as it is.
    EXPECT_FALSE(CopyWhole(Path(L"source.lnk"), target));
    EXPECT_EQ(Read(target), "prepared");

    // A copy given up, or one whose target appeared meanwhile, leaves no trace and no
    // change.
    const std::wstring other = Path(L"other.lnk");
    EXPECT_FALSE(CopyWhole(Path(L"source.lnk"), other, [](const std::wstring&) { return false; }));
    EXPECT_EQ(Read(other), "<missing>");
    EXPECT_EQ(Read(other + kPartialCopySuffix), "<missing>");
    EXPECT_FALSE(CopyWhole(Path(L"source.lnk"), other, [&](const std::wstring&) {
        Write(other, "written by another program");
        return true;
    }));
    EXPECT_EQ(Read(other), "written by another program");
    EXPECT_EQ(Read(other + kPartialCopySuffix), "<missing>");
}

// What a cut copy leaves is a temporary file only, which the next import's clean-up removes
// (and nothing else).
TEST_F(WholeCopyTest, PartialCopiesOfACutAreRemoved) {
    Write(Path(L"cut.lnk") + kPartialCopySuffix, "the ent");
    Write(Path(L"keep.lnk"), "kept");
    RemovePartialCopies(folder_);
    EXPECT_EQ(Read(Path(L"cut.lnk") + kPartialCopySuffix), "<missing>");
    EXPECT_EQ(Read(Path(L"keep.lnk")), "kept");
    EXPECT_EQ(Read(Path(L"source.lnk")), "the entry");
    // A leftover under the temporary name of a new copy does not stop it.
    Write(Path(L"again.lnk") + kPartialCopySuffix, "the ent");
    EXPECT_TRUE(CopyWhole(Path(L"source.lnk"), Path(L"again.lnk")));
    EXPECT_EQ(Read(Path(L"again.lnk")), "the entry");
}

}  // namespace
