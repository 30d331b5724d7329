// Clean and Change pick the operation that fits the item's kind and location, pass the
// item's fields, and update the item only as the operation says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/scan/listed_only.h"
#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/scan/test/seeded_sources.h"

namespace Security {
namespace {

// Records each call as text and answers with `answer`; the Run and folder operations move the
// location to its counterpart (and the folder path into "store\") when they succeed.
class RecordingOperations : public ItemOperations {
public:
    bool answer = true;
    std::vector<std::wstring> calls;
    DWORD taskThread = 0;

    bool DeleteRunValue(std::int32_t location, const std::wstring& name) override {
        return Log(L"DeleteRunValue " + std::to_wstring(location) + L" " + name);
    }
    bool DisableRunValue(std::int32_t& location, const std::wstring& name) override {
        return Move(L"DisableRunValue", location, name, +2);
    }
    bool EnableRunValue(std::int32_t& location, const std::wstring& name) override {
        return Move(L"EnableRunValue", location, name, -2);
    }
    bool DeleteFolderFile(std::int32_t location, const std::wstring& path) override {
        return Log(L"DeleteFolderFile " + std::to_wstring(location) + L" " + path);
    }
    bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring& path) override {
        const bool ok = Log(L"ChangeFolderFile " + std::to_wstring(enable) + L" " +
                            std::to_wstring(location) + L" " + path);
        if (ok) {
            location += enable ? -2 : 2;
            path = (enable ? L"live\\" : L"store\\") + path.substr(path.rfind(L'\\') + 1);
        }
        return ok;
    }
    bool RemoveService(const std::wstring& name) override { return Log(L"RemoveService " + name); }
    bool EnableService(const std::wstring& name, bool enable) override {
        return Log(L"EnableService " + name + L" " + std::to_wstring(enable));
    }
    bool RemoveTask(const std::wstring& key, std::int32_t scheduler) override {
        taskThread = ::GetCurrentThreadId();
        return Log(L"RemoveTask " + key + L" " + std::to_wstring(scheduler));
    }
    bool EnableTask(const std::wstring& key, bool enable, std::int32_t scheduler) override {
        taskThread = ::GetCurrentThreadId();
        return Log(L"EnableTask " + key + L" " + std::to_wstring(enable) + L" " +
                   std::to_wstring(scheduler));
    }

private:
    bool Log(std::wstring call) {
        calls.push_back(std::move(call));
        return answer;
    }
    bool Move(const wchar_t* what, std::int32_t& location, const std::wstring& name, int by) {
        const bool ok = Log(std::wstring(what) + L" " + std::to_wstring(location) + L" " + name);
        if (ok)
            location += by;
        return ok;
    }
};

StartupItem Item(std::int32_t kind, bool enabled, std::wstring name, std::int32_t location,
                 std::wstring path = L"", std::int32_t scheduler = 0) {
    StartupItem item;
    item.kind = kind;
    item.enabled = enabled;
    item.name = std::move(name);
    item.location = location;
    item.path = std::move(path);
    item.schedulerVersion = scheduler;
    item.where = L"where before";
    return item;
}

TEST(ItemActionsTest, EachKindReachesItsOperation) {
    const struct {
        StartupItem item;
        std::wstring clean, change;
        std::int32_t locationAfterChange;
        std::wstring pathAfterChange;
        std::wstring whereAfterChange;  // empty: as before
    } cases[] = {
        {Item(Startup, true, L"App", HklmRun), L"DeleteRunValue 1 App", L"DisableRunValue 1 App",
         HklmRunDisabled, L"", L"HKEY_LOCAL_MACHINE\\Software\\Ormex\\run\\Disable\\hklm"},
        {Item(Startup, false, L"App", HkcuRunDisabled), L"DeleteRunValue 4 App",
         L"EnableRunValue 4 App", HkcuRun, L"",
         L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {Item(Startup, true, L"a.lnk", UserStartup, L"C:\\u\\a.lnk"),
         L"DeleteFolderFile 102 C:\\u\\a.lnk", L"ChangeFolderFile 0 102 C:\\u\\a.lnk",
         UserStartupDisabled, L"store\\a.lnk", L"store"},
        {Item(Startup, false, L"b.exe", CommonStartupDisabled, L"C:\\s\\b.exe"),
         L"DeleteFolderFile 103 C:\\s\\b.exe", L"ChangeFolderFile 1 103 C:\\s\\b.exe",
         CommonStartup, L"live\\b.exe", L"live"},
        {Item(Service, true, L"svc", 0), L"RemoveService svc", L"EnableService svc 0", 0, L"", L""},
        {Item(Service, false, L"svc", 0), L"RemoveService svc", L"EnableService svc 1", 0, L"",
         L""},
        {Item(Task, true, L"\\F\\T", 0, L"", 2), L"RemoveTask \\F\\T 2", L"EnableTask \\F\\T 0 2",
         0, L"", L""},
        {Item(Task, false, L"T.job", 0, L"", 1), L"RemoveTask T.job 1", L"EnableTask T.job 1 1", 0,
         L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "clean " << std::string(c.clean.begin(), c.clean.end()));
        for (const bool succeeds : {true, false}) {
            auto operations = std::make_shared<RecordingOperations>();
            operations->answer = succeeds;
            StartupSpeedImpl impl(std::make_shared<Testing::SeededSources>(), operations);

            StartupItem item = c.item;
            EXPECT_EQ(impl.cleanItem(item), succeeds);
            StartupItem changed = c.item;
            EXPECT_EQ(impl.changeItem(changed), succeeds);
            EXPECT_EQ(operations->calls, (std::vector<std::wstring>{c.clean, c.change}));
            // enabled is the window's to flip; location and path move only on success.
            EXPECT_EQ(changed.enabled, c.item.enabled);
            EXPECT_EQ(changed.location, succeeds ? c.locationAfterChange : c.item.location);
            EXPECT_EQ(changed.path,
                      succeeds && !c.pathAfterChange.empty() ? c.pathAfterChange : c.item.path);
            // A moved Run value or file lives in another key or folder now.
            EXPECT_EQ(changed.where,
                      succeeds && !c.whereAfterChange.empty() ? c.whereAfterChange : c.item.where);
            if (c.item.kind == Task) {
                EXPECT_NE(operations->taskThread, ::GetCurrentThreadId())
                    << "task operations run on a thread of their own";
            }
        }
    }
}

// Items of the "Other" list and of kinds without a list reach no operation; the window tells
// a refused "Other" item by its last error. An Other item with a Run value's location code still
// goes nowhere near the Run operations.
TEST(ItemActionsTest, OtherAndUnknownKindsDoNothing) {
    const struct {
        std::int32_t kind;
        std::int32_t location;
        bool listedOnly;
    } cases[] = {{Other, 0, true}, {Other, HklmRun, true}, {4, HklmRun, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " location " << c.location);
        auto operations = std::make_shared<RecordingOperations>();
        StartupSpeedImpl impl(std::make_shared<Testing::SeededSources>(), operations);
        StartupItem item = Item(c.kind, true, L"x", c.location, L"C:\\x.exe");
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(impl.cleanItem(item));
        EXPECT_EQ(::GetLastError() == kListedOnlyError, c.listedOnly);
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(impl.changeItem(item));
        EXPECT_EQ(::GetLastError() == kListedOnlyError, c.listedOnly);
        EXPECT_EQ(IsListedOnly(item), c.listedOnly);
        EXPECT_TRUE(operations->calls.empty());
        EXPECT_TRUE(item.enabled);
        EXPECT_EQ(item.location, c.location);
        EXPECT_EQ(item.path, L"C:\\x.exe");
    }
}

}  // namespace
}  // namespace Security
