// The window's Publisher column, Hide Windows entries and signature tooltips, over entries
// whose files are the programs signed at build time; files named winsys* pass for Windows'
// own (Wine verifies no system files).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "startdeck/scan/test/named_trust_calls.h"
#include "startdeck/trust/test/signed_fixtures.h"
#include "startdeck/ui/test/info_tip.h"
#include "startdeck/ui/test/optimize_dlg_fixture.h"
#include "tests/rig/screenshot.h"

namespace Security::Testing {
namespace {

using Trust::TestSupport::Fixture;
using Trust::TestSupport::ScratchCopy;

constexpr wchar_t kVerifiedWindows[] = L"(Verified) Microsoft Windows";
constexpr wchar_t kVerifiedTest[] = L"(Verified) Startdeck Test Publisher";
constexpr wchar_t kNotVerified[] = L"(Not verified) Startdeck Unknown Publisher";

std::wstring Quoted(const std::wstring& path) {
    return L"\"" + path + L"\" /background";
}

std::wstring InfoTip(HWND window, HWND list, int row) {
    return Testing::InfoTip(window, list, row, LVGIT_UNFOLDED, L"");
}

class TrustWindowTest : public OptimizeDlgTest {
protected:
    static void SetUpTestSuite() {
        std::wstring why;
        rootTrusted_ = Trust::TestSupport::TrustTestRoot(why);
    }
    void SetUp() override {
        ASSERT_TRUE(rootTrusted_);
        winsys_ = ScratchCopy(L"unsigned.exe", L"winsys_window.exe");
        auto m = std::make_shared<SeededSources>();
        m->liveRun = {{L"Shell helper", Quoted(winsys_), HklmRun, false},
                      {L"Vendor tool", Quoted(Fixture(L"trusted.exe")), HklmRun, false},
                      {L"Odd tool", Quoted(Fixture(L"untrusted.exe")), HkcuRun, false},
                      {L"Plain tool", Quoted(Fixture(L"unsigned.exe")), HkcuRun, false},
                      {L"Gone tool", Quoted(Fixture(L"gone.exe")), HkcuRun, false}};
        m->services = {
            {L"svcWin", L"", L"", L"Windows Part", Quoted(winsys_), 2},
            {L"svcVendor", L"", L"", L"Vendor Part", Quoted(Fixture(L"trusted.exe")), 2}};
        // The system's own program as the debugger of sethc.exe: notable, never hidden.
        m->others = {{L"sethc.exe", Quoted(winsys_),
                      L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
                      L"Image File Execution Options\\sethc.exe\\Debugger"}};
        machine_ = m;
        dialog_ = std::make_unique<CVexilOptimizeDlg>(
            machine_, operations_,
            std::make_shared<ItemChecks>(std::make_shared<Trust::SignatureCache>(calls_),
                                         Trust::WritableFolders{}));
    }
    std::wstring Status() const { return dialog_->ItemText(IDC_STATUS, 1024); }
    bool PublishersAre(int list, const std::vector<std::wstring>& expected) {
        return Pumped([&] { return Column(list, ItemRows::kPublisherColumn) == expected; });
    }
    void SetHide(bool hide) {
        ::SendMessageW(Ctl(IDC_HIDE_WINDOWS), BM_SETCHECK, hide ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(IDC_HIDE_WINDOWS);
    }
    int SelectedRow(int list) const {
        return static_cast<int>(::SendMessageW(Ctl(list), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                               MAKELPARAM(LVNI_SELECTED, 0)));
    }

    std::shared_ptr<NamedTrustCalls> calls_ = std::make_shared<NamedTrustCalls>();
    std::wstring winsys_;
    static inline bool rootTrusted_ = false;
};

TEST_F(TrustWindowTest, RowsComeFirstAndThePublishersFollowAsTheChecksAnswer) {
    calls_->Hold();
    Open(machine_);
    // The scan ends and the window serves its messages while every check is held.
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(::WaitForSingleObject(calls_->Entered(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Shell helper", L"Vendor tool", L"Odd tool",
                                         L"Plain tool", L"Gone tool"}));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, ItemRows::kPublisherColumn),
              std::vector<std::wstring>(5, L""));

    // Wide enough for the Publisher column, drawn while it is empty.
    RECT frame{0, 0, 1250, 360};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::UpdateWindow(window_);
    calls_->Release();
    EXPECT_TRUE(
        PublishersAre(IDC_LIST_STARTUP, {kVerifiedWindows, kVerifiedTest, kNotVerified, L"", L""}))
        << VX::UI::ListCell(Ctl(IDC_LIST_STARTUP), 2, ItemRows::kPublisherColumn);
    EXPECT_TRUE(PublishersAre(IDC_LIST_SERVICE, {kVerifiedWindows, kVerifiedTest}));
    ::UpdateWindow(window_);  // only what the answers made invalid is drawn
    VX::TestRig::SaveScreenshot(L"startdeck_publishers_as_answered.bmp");

    // The tooltip tells what the column cannot: why a signature fails, that a file has none.
    HWND startup = Ctl(IDC_LIST_STARTUP);
    const struct {
        int row;
        std::wstring line;
    } tips[] = {
        {1, L"Signed by Startdeck Test Publisher, verified"},
        {2, L"Signed by Startdeck Unknown Publisher, not verified: "},
        {3, L"Not signed"},
        {4, L"The file does not exist"},
    };
    for (const auto& tip : tips) {
        EXPECT_NE(InfoTip(window_, startup, tip.row).find(tip.line), std::wstring::npos)
            << InfoTip(window_, startup, tip.row);
    }
    // A missing file is said once, not again as a signature that could not be checked.
    EXPECT_EQ(InfoTip(window_, startup, 4).find(L"Signature"), std::wstring::npos);
    // The files several entries start were checked once each.
    EXPECT_EQ(calls_->Embedded(), 4);

    // The debugger of sethc.exe is Windows' own file, and the row to look at.
    EXPECT_TRUE(PublishersAre(IDC_LIST_OTHER, {kVerifiedWindows}));
    EXPECT_NE(InfoTip(window_, Ctl(IDC_LIST_OTHER), 0).find(L"Note: Runs in place of sethc.exe"),
              std::wstring::npos)
        << InfoTip(window_, Ctl(IDC_LIST_OTHER), 0);

    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    VX::TestRig::SaveScreenshot(L"startdeck_publishers.bmp");
    SelectTab(3);
    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    VX::TestRig::SaveScreenshot(L"startdeck_notable_row.bmp");
}

TEST_F(TrustWindowTest, HideWindowsEntriesHidesOnlyWindowsOwnFilesAndSaysHowMany) {
    Open(machine_);
    ASSERT_TRUE(ScanDone());
    ASSERT_TRUE(
        PublishersAre(IDC_LIST_STARTUP, {kVerifiedWindows, kVerifiedTest, kNotVerified, L"", L""}));
    const std::wstring scanDone = Status();
    Select(IDC_LIST_STARTUP, 2);  // Odd tool

    // The box lies over the tabs' row: the tab control leaves it its place, clicks included.
    RECT box{};
    ::GetWindowRect(Ctl(IDC_HIDE_WINDOWS), &box);
    EXPECT_EQ(::WindowFromPoint({(box.left + box.right) / 2, (box.top + box.bottom) / 2}),
              Ctl(IDC_HIDE_WINDOWS));

    SetHide(true);
    EXPECT_EQ(
        Column(IDC_LIST_STARTUP, 0),
        (std::vector<std::wstring>{L"Vendor tool", L"Odd tool", L"Plain tool", L"Gone tool"}));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0), std::vector<std::wstring>{L"Vendor Part"});
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_OTHER)), 1) << "a notable row stays";
    EXPECT_EQ(Status(), scanDone + L"; 2 Windows entries hidden");
    // The selection stays with its row, which moved up.
    EXPECT_EQ(SelectedRow(IDC_LIST_STARTUP), 1);
    EXPECT_EQ(VX::UI::ListCell(Ctl(IDC_LIST_STARTUP), SelectedRow(IDC_LIST_STARTUP), 0),
              L"Odd tool");

    SetHide(false);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Shell helper", L"Vendor tool", L"Odd tool",
                                         L"Plain tool", L"Gone tool"}));
    EXPECT_EQ(Status(), scanDone);
    EXPECT_EQ(SelectedRow(IDC_LIST_STARTUP), 2);
}

TEST_F(TrustWindowTest, RowsHideAsTheirAnswersComeWhileTheBoxIsChecked) {
    calls_->Hold();
    Open(machine_);
    SetHide(true);
    ASSERT_TRUE(ScanDone());
    // Nothing is known of the rows yet: all show.
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), 5);
    calls_->Release();
    EXPECT_TRUE(Pumped([&] {
        return Column(IDC_LIST_STARTUP, 0) == std::vector<std::wstring>{L"Vendor tool", L"Odd tool",
                                                                        L"Plain tool",
                                                                        L"Gone tool"} &&
               VX::UI::ListRowCount(Ctl(IDC_LIST_SERVICE)) == 1;
    }));
    EXPECT_TRUE(Pumped([&] {
        return Status().find(L"; 2 Windows entries hidden") != std::wstring::npos;
    })) << Status();

    // A rescan starts from rows that show, and hides them again as they are answered.
    Click(IDC_BTN_SCAN);
    ASSERT_TRUE(ScanDone());
    EXPECT_TRUE(Pumped([&] { return VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)) == 4; }));
    EXPECT_EQ(calls_->Embedded(), 4) << "a rescan of unchanged files checks none again";
}

}  // namespace
}  // namespace Security::Testing
