// Descriptions of one scan: each distinct file's version resource read once, shared by every
// entry naming it; the next scan reads again.
#include "startdeck/cmdline/description_cache.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "startdeck/cmdline/file_description.h"
#include "startdeck/cmdline/no_case_less.h"
#include "tests/rig/test_rig.h"

namespace VX::CmdLine {
namespace {

std::wstring Fixture(const wchar_t* name) {
    return VX::TestRig::BinaryDirectory() + L"description_fixtures\\" + name + L".dll";
}

// Reads for real and counts the reads of each path as written.
std::map<std::wstring, int> g_reads;
void CountingReader(const std::wstring& path, std::wstring& description) {
    ++g_reads[path];
    FillDescription(path, description);
}

std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - 32);
        }
    }
    return s;
}

int ReadsOf(const std::wstring& path) {
    int n = 0;
    for (const auto& [read, count] : g_reads) {
        n += NoCaseLess::Same(read, path) ? count : 0;
    }
    return n;
}

TEST(DescriptionCache, EachDistinctFileIsReadOnceAndSharedByEveryEntry) {
    g_reads.clear();
    const std::wstring same = Fixture(L"same");
    const std::wstring differ = Fixture(L"differ");
    const std::wstring missing = Fixture(L"not_there");
    ASSERT_NE(::GetFileAttributesW(same.c_str()), INVALID_FILE_ATTRIBUTES) << "fixtures built";

    struct Entry {
        std::wstring path;
        std::wstring description;  // as the source gave it
        std::wstring expected;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 300; ++i) {
        entries.push_back({i % 2 ? same : Upper(same), L"", L"Vexil Tools"});
        entries.push_back({differ, L"", L"Vexil Tools - Startup helper"});
        entries.push_back({missing, L"", L""});
        entries.push_back({L"", L"", L""});
        entries.push_back({differ, L"Its own words", L"Its own words"});
    }
    CDescriptionCache cache(&CountingReader);
    for (Entry& e : entries) {
        cache.Fill(e.path, e.description);
        ASSERT_EQ(e.description, e.expected);
    }
    EXPECT_EQ(ReadsOf(same), 1);
    EXPECT_EQ(ReadsOf(differ), 1);
    EXPECT_EQ(ReadsOf(missing), 1);
    EXPECT_EQ(g_reads.size(), 3u);
}

TEST(DescriptionCache, TheNextScanReadsTheFileAgain) {
    g_reads.clear();
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring path = std::wstring(temp) + L"vx_description_cache.dll";
    ASSERT_TRUE(::CopyFileW(Fixture(L"same").c_str(), path.c_str(), FALSE));

    CDescriptionCache first(&CountingReader);
    std::wstring before;
    first.Fill(path, before);
    EXPECT_EQ(before, L"Vexil Tools");

    ASSERT_TRUE(::CopyFileW(Fixture(L"differ").c_str(), path.c_str(), FALSE));
    CDescriptionCache second(&CountingReader);
    std::wstring after;
    second.Fill(path, after);
    EXPECT_EQ(after, L"Vexil Tools - Startup helper");
    EXPECT_EQ(ReadsOf(path), 2);
    ::DeleteFileW(path.c_str());
}

TEST(DescriptionCache, TheDefaultReaderIsTheFileDescription) {
    CDescriptionCache cache;
    std::wstring description;
    cache.Fill(Fixture(L"differ"), description);
    EXPECT_EQ(description, L"Vexil Tools - Startup helper");
}

}  // namespace
}  // namespace VX::CmdLine
