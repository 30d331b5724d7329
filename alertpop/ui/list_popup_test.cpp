#include "alertpop/ui/list_popup.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alertpop/ui/popup_test_util.h"
#include "alertpop/ui/resource.h"
#include "tests/rig/screenshot.h"
#include "vx/ui/app.h"
#include "vx/ui/controls.h"

namespace VX::AlertUi {
namespace {

using Stage = ListPopupHub::Stage;
using Names = std::vector<std::wstring>;
using TestUtil::WaitUntil;

std::unique_ptr<Channel::AlertRecord> Record(const char16_t* name) {
    return TestUtil::MakeRecord(name, std::u16string(u"C:\\found\\") + name + u".exe");
}

Names NamesOf(HWND list) {
    Names names;
    for (const auto& row : TestUtil::ListRows(list)) {
        names.push_back(row.first);
    }
    return names;
}

// A hub of the test's own; records handed over from threads of their own, as the dispatcher
// does; the rows each popup held when its hide timer fired.
class HubRun {
public:
    explicit HubRun(UINT hideMs) : hub_(ListPopupTimings{10, hideMs, 1}) {
        hub_.SetStageHookForTest([this](Stage stage, CAlertPopB& popup) {
            if (stage == Stage::Registered) {
                ++registered_;
            }
            if (stage == Stage::Hiding) {
                std::lock_guard<std::mutex> hold(lock_);
                hidden_.push_back(NamesOf(popup.List()));
                hideTimes_.push_back(::GetTickCount64());
            }
            if (onStage) {
                onStage(stage, popup);
            }
        });
    }
    ~HubRun() {
        WaitUntil([&] {
            for (HWND w : TestUtil::PopupWindows(IDC_DETECTION_LIST)) {
                ::PostMessageW(w, WM_CLOSE, 0, 0);
            }
            return finished_ == threads_.size();
        });
        for (auto& t : threads_) {
            t.join();
        }
    }

    void HandOver(const char16_t* name) { HandOver(Record(name)); }
    void HandOver(std::unique_ptr<Channel::AlertRecord> record) {
        threads_.emplace_back([this, record = std::move(record)]() mutable {
            hub_.HandOver(std::move(record));
            ++finished_;
        });
    }
    // Every hand-over returned: no popup open, no thread left.
    bool WaitIdle(DWORD ms = 15000) {
        return WaitUntil([&] { return finished_ == threads_.size(); }, ms);
    }
    std::vector<Names> Hidden() {
        std::lock_guard<std::mutex> hold(lock_);
        return hidden_;
    }
    std::vector<ULONGLONG> HideTimes() {
        std::lock_guard<std::mutex> hold(lock_);
        return hideTimes_;
    }

    ListPopupHub& Hub() { return hub_; }
    std::function<void(Stage, CAlertPopB&)> onStage;
    std::atomic<int> registered_{0};

private:
    ListPopupHub hub_;
    std::vector<std::thread> threads_;
    std::atomic<size_t> finished_{0};
    std::mutex lock_;
    std::vector<Names> hidden_;
    std::vector<ULONGLONG> hideTimes_;
};

// The one list popup of this process once it holds `rows` rows; nullptr otherwise.
HWND PopupWithRows(int rows) {
    HWND found = nullptr;
    WaitUntil([&] {
        auto windows = TestUtil::PopupWindows(IDC_DETECTION_LIST);
        found = windows.size() == 1 ? windows[0] : nullptr;
        return found != nullptr &&
               TestUtil::ListRows(::GetDlgItem(found, IDC_DETECTION_LIST)).size() ==
                   static_cast<size_t>(rows);
    });
    return found;
}

class ListPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VX::UI::InitCommonControls(); }
};

TEST_F(ListPopupTest, RecordsInQuickSuccessionShareOnePopupSortedByName) {
    HubRun run(10000);
    run.HandOver(u"Worm.Middle");
    run.HandOver(u"Trojan.Zed");
    run.HandOver(u"Adware.Alpha");
    HWND popup = PopupWithRows(3);
    ASSERT_NE(popup, nullptr);
    HWND list = ::GetDlgItem(popup, IDC_DETECTION_LIST);
    EXPECT_EQ(TestUtil::ListRows(list), (std::vector<std::pair<std::wstring, std::wstring>>{
                                            {L"Adware.Alpha", L"C:\\found\\Adware.Alpha.exe"},
                                            {L"Trojan.Zed", L"C:\\found\\Trojan.Zed.exe"},
                                            {L"Worm.Middle", L"C:\\found\\Worm.Middle.exe"},
                                        }));
    EXPECT_EQ(run.registered_.load(), 1);
    EXPECT_TRUE(WaitUntil([&] {
        RECT rect = {};
        ::GetWindowRect(popup, &rect);
        return ::IsWindowVisible(popup) && rect.right == ::GetSystemMetrics(SM_CXSCREEN) - 5 &&
               rect.bottom < ::GetSystemMetrics(SM_CYSCREEN);
    }));
    ::Sleep(200);  // the final move of the slide-in
    EXPECT_TRUE(VX::TestRig::SaveScreenshot(L"list_popup.bmp"));

    ::PostMessageW(popup, WM_CLOSE, 0, 0);  // at once, without sliding out
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_TRUE(run.Hidden().empty());
    EXPECT_FALSE(run.Hub().HasOpenPopup());
}

TEST_F(ListPopupTest, NewestRowKeepsThePopupItsFullTime) {
    constexpr UINT kHideMs = 1500;
    HubRun run(kHideMs);
    run.HandOver(u"First");
    ASSERT_NE(PopupWithRows(1), nullptr);
    ::Sleep(700);
    const ULONGLONG second = ::GetTickCount64();
    run.HandOver(u"Second");
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.Hidden(), (std::vector<Names>{{L"First", L"Second"}}));
    ASSERT_EQ(run.HideTimes().size(), 1u);
    // Timers never fire early; a little slack for the tick count's granularity. The upper
    // bound leaves a loaded machine time to hand the row over, not a hide delay of its own.
    EXPECT_GE(run.HideTimes()[0] - second, kHideMs - 50);
    EXPECT_LE(run.HideTimes()[0] - second, kHideMs + 2000);
}

TEST_F(ListPopupTest, ClickInTheListHoldsThePopupUntilTheNextRow) {
    struct Case {
        const char* where;
        void (*click)(HWND list);
    };
    const Case cases[] = {
        {"row",
         [](HWND list) {
             RECT row = {LVIR_LABEL, 0, 0, 0};
             ::SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
             TestUtil::Click(list, row.left + 5, (row.top + row.bottom) / 2);
         }},
        {"column header",
         [](HWND list) {
             HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
             TestUtil::Click(header, 20, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        HubRun run(300);
        run.HandOver(u"Held");
        HWND popup = PopupWithRows(1);
        ASSERT_NE(popup, nullptr);
        c.click(::GetDlgItem(popup, IDC_DETECTION_LIST));
        ::Sleep(1200);
        EXPECT_TRUE(::IsWindow(popup));
        EXPECT_TRUE(run.Hidden().empty());

        run.HandOver(u"Next");
        ASSERT_TRUE(run.WaitIdle());
        EXPECT_EQ(run.Hidden(), (std::vector<Names>{{L"Held", L"Next"}}));
    }
}

// A flood holds the list's drawing between redraws; the newest rows must still come into
// view while records keep arriving, not only once they stop.
TEST_F(ListPopupTest, NewestRowComesIntoViewWhileRecordsKeepComing) {
    HubRun run(10000);
    run.HandOver(u"Row00000");
    HWND popup = PopupWithRows(1);
    ASSERT_NE(popup, nullptr);
    HWND list = ::GetDlgItem(popup, IDC_DETECTION_LIST);
    auto scrolled = [list] { return ::SendMessageW(list, LVM_GETTOPINDEX, 0, 0) > 0; };
    std::atomic<bool> stop{false};
    std::atomic<int> fed{1};
    std::thread feeder([&] {
        // The popup is open: each hand-over only joins its queue.
        while (!stop && fed < 20000) {
            wchar_t name[16];
            std::swprintf(name, 16, L"Row%05d", fed.load());
            const std::u16string u16(name, name + std::wcslen(name));
            run.Hub().HandOver(Record(u16.c_str()));
            ++fed;
            ::Sleep(5);
        }
    });
    const bool scrolledWhileFed = WaitUntil(scrolled, 15000);
    stop = true;
    feeder.join();
    EXPECT_TRUE(scrolledWhileFed) << "rows handed over: " << fed;
    ASSERT_NE(PopupWithRows(fed), nullptr);
    EXPECT_TRUE(WaitUntil([&] {
        const auto top = ::SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
        const auto perPage = ::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
        return top + perPage >= fed;
    }));
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitIdle());
}

// Records that reach the popup's queue together: `count` of a few thousand threats, so that
// names repeat and rows land all over the list; each path carries its arrival number.
std::vector<std::unique_ptr<Channel::AlertRecord>> ManyRecords(int count) {
    std::vector<std::unique_ptr<Channel::AlertRecord>> records;
    unsigned seed = 7;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        wchar_t name[32];
        wchar_t path[32];
        std::swprintf(name, 32, L"Threat.%05u", (seed >> 8) % 5000);
        std::swprintf(path, 32, L"C:\\found\\%06d.exe", i);
        records.push_back(TestUtil::MakeRecord(std::u16string(name, name + std::wcslen(name)),
                                               std::u16string(path, path + std::wcslen(path))));
    }
    return records;
}

int RowCount(HWND list) {
    DWORD_PTR count = 0;
    ::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 60000, &count);
    return static_cast<int>(count);
}

// A flood hands the popup tens of thousands of records at once; it takes them a batch at a
// time and answers messages in between, rather than leaving its window hung until all are in.
TEST_F(ListPopupTest, PopupKeepsAnsweringWhileTensOfThousandsOfRecordsWait) {
    constexpr int kRecords = 30000;
    HubRun run(10000);
    run.HandOver(u"First");
    HWND popup = PopupWithRows(1);
    ASSERT_NE(popup, nullptr);
    HWND list = ::GetDlgItem(popup, IDC_DETECTION_LIST);
    for (auto& record : ManyRecords(kRecords)) {
        run.Hub().HandOver(std::move(record));  // the popup is open: joins its queue
    }
    DWORD longest = 0;
    const bool listed = WaitUntil(
        [&] {
            const ULONGLONG start = ::GetTickCount64();
            DWORD_PTR ignored = 0;
            // Generous: only a window that stops answering for seconds fails this.
            if (::SendMessageTimeoutW(popup, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored) == 0) {
                longest = 2000;
                return true;
            }
            longest = std::max(longest, static_cast<DWORD>(::GetTickCount64() - start));
            return RowCount(list) == kRecords + 1;
        },
        120000);
    EXPECT_LT(longest, 2000u) << "the popup left WM_NULL unanswered for 2 s while rows waited";
    EXPECT_TRUE(listed) << "rows listed: " << RowCount(list);
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitIdle(120000));
}

// Rows stay sorted by name, and rows of one name in the order they came, whether they arrive
// in one batch, one by one, or both.
TEST_F(ListPopupTest, RowsOfEqualNamesKeepTheOrderTheyCameIn) {
    const std::vector<std::pair<const char16_t*, const char16_t*>> arrivals = {
        {u"Beta", u"C:\\1"},  {u"Alpha", u"C:\\2"}, {u"Beta", u"C:\\3"},
        {u"Gamma", u"C:\\4"}, {u"Alpha", u"C:\\5"}, {u"Beta", u"C:\\6"},
    };
    const std::vector<std::pair<std::wstring, std::wstring>> sorted = {
        {L"Alpha", L"C:\\2"}, {L"Alpha", L"C:\\5"}, {L"Beta", L"C:\\1"},
        {L"Beta", L"C:\\3"},  {L"Beta", L"C:\\6"},  {L"Gamma", L"C:\\4"},
    };
    struct Case {
        const char* name;
        size_t together;  // the first this many arrive in one batch, the rest one by one
    };
    for (const Case c : {Case{"one batch", 6}, Case{"one by one", 1}, Case{"both", 3}}) {
        SCOPED_TRACE(c.name);
        HubRun run(10000);
        run.onStage = [&](Stage stage, CAlertPopB&) {
            if (stage == Stage::Registered) {  // no window yet: all wait for the first batch
                for (size_t i = 1; i < c.together; ++i) {
                    run.Hub().HandOver(TestUtil::MakeRecord(arrivals[i].first, arrivals[i].second));
                }
            }
        };
        run.HandOver(TestUtil::MakeRecord(arrivals[0].first, arrivals[0].second));
        HWND popup = PopupWithRows(static_cast<int>(c.together));
        ASSERT_NE(popup, nullptr);
        for (size_t i = c.together; i < arrivals.size(); ++i) {
            run.Hub().HandOver(TestUtil::MakeRecord(arrivals[i].first, arrivals[i].second));
            ASSERT_NE(PopupWithRows(static_cast<int>(i + 1)), nullptr);
        }
        EXPECT_EQ(TestUtil::ListRows(::GetDlgItem(popup, IDC_DETECTION_LIST)), sorted);
        ::PostMessageW(popup, WM_CLOSE, 0, 0);
        ASSERT_TRUE(run.WaitIdle());
    }
}

// The user's selection stays on the rows it marked while new rows land above them.
TEST_F(ListPopupTest, SelectionStaysOnItsRowWhenRowsArriveAboveIt) {
    HubRun run(10000);
    run.HandOver(u"Middle");
    HWND popup = PopupWithRows(1);
    ASSERT_NE(popup, nullptr);
    HWND list = ::GetDlgItem(popup, IDC_DETECTION_LIST);
    run.Hub().HandOver(Record(u"Zulu"));
    ASSERT_NE(PopupWithRows(2), nullptr);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));  // "Middle"
    run.Hub().HandOver(Record(u"Alpha"));
    run.Hub().HandOver(Record(u"Bravo"));
    ASSERT_NE(PopupWithRows(4), nullptr);
    const int selected = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 2);
    EXPECT_EQ(TestUtil::ListRows(list)[2].first, L"Middle");
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitIdle());
}

// A steady stream of reports may fill the list to a hundred thousand rows: all of them are
// listed in order and the last ones can be reached.
TEST_F(ListPopupTest, AHundredThousandRowsAreListedInOrder) {
    constexpr int kRecords = 100000;
    auto records = ManyRecords(kRecords);
    const auto [first, last] = std::minmax_element(
        records.begin(), records.end(),
        [](const auto& a, const auto& b) { return a->virusName < b->virusName; });
    const std::wstring firstName((*first)->virusName.begin(), (*first)->virusName.end());
    const std::wstring lastName((*last)->virusName.begin(), (*last)->virusName.end());
    HubRun run(10000);
    run.HandOver(std::move(records[0]));
    HWND popup = PopupWithRows(1);
    ASSERT_NE(popup, nullptr);
    HWND list = ::GetDlgItem(popup, IDC_DETECTION_LIST);
    for (size_t i = 1; i < records.size(); ++i) {
        run.Hub().HandOver(std::move(records[i]));
    }
    ASSERT_TRUE(WaitUntil([&] { return RowCount(list) == kRecords; }, 120000))
        << "rows listed: " << RowCount(list);
    // Every 97th row and the last page: names ascend, and arrivals within a name.
    std::vector<int> rows;
    for (int row = 0; row < kRecords; row += 97) {
        rows.push_back(row);
    }
    for (int row = kRecords - 20; row < kRecords; ++row) {
        rows.push_back(row);
    }
    std::pair<std::wstring, std::wstring> previous;
    for (int row : rows) {
        std::pair<std::wstring, std::wstring> cells(VX::UI::ListCell(list, row, 0),
                                                    VX::UI::ListCell(list, row, 1));
        ASSERT_FALSE(cells.first.empty()) << row;
        ASSERT_LE(previous, cells) << row;
        previous = std::move(cells);
    }
    EXPECT_EQ(VX::UI::ListCell(list, 0, 0), firstName);
    EXPECT_EQ(previous.first, lastName);
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitIdle());
}

TEST_F(ListPopupTest, RecordAfterThePopupEndedOpensANewOne) {
    HubRun run(200);
    run.HandOver(u"Early");
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_FALSE(run.Hub().HasOpenPopup());
    run.HandOver(u"Late");
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.Hidden(), (std::vector<Names>{{L"Early"}, {L"Late"}}));
    EXPECT_EQ(run.registered_.load(), 2);
}

TEST_F(ListPopupTest, RecordsHandedOverWhileThePopupComesOrGoesAreNotLost) {
    struct Case {
        Stage stage;
        std::vector<Names> popups;
    };
    const Case cases[] = {
        // Registered, no window yet: the record waits for the window's initialisation.
        {Stage::Registered, {{L"Racer", L"Zeta"}}},
        // The window still takes rows but is about to end: announced, never read.
        {Stage::Hiding, {{L"Zeta"}, {L"Racer"}}},
        // The window is gone but the popup still registered.
        {Stage::Ended, {{L"Zeta"}, {L"Racer"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        HubRun run(200);
        std::atomic<bool> raced{false};
        run.onStage = [&](Stage stage, CAlertPopB&) {
            if (stage == c.stage && !raced.exchange(true)) {
                // Another thread hands over while this one stands at the stage.
                std::thread([&] { run.Hub().HandOver(Record(u"Racer")); }).join();
            }
        };
        run.HandOver(u"Zeta");
        ASSERT_TRUE(run.WaitIdle());
        EXPECT_TRUE(raced);
        EXPECT_EQ(run.Hidden(), c.popups);
        EXPECT_FALSE(run.Hub().HasOpenPopup());
    }
}

}  // namespace
}  // namespace VX::AlertUi
