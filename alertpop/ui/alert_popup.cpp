/*
 * Asks the user about one detected file and turns a choice, a time-out or a closed window into the
 * Decision that goes back to the caller. Timers drive it: the show timer slides the popup in and
 * starts the time-out and the countdown, and both a choice and the time-out lead to the hide
 * timer, whose Hide() slides the popup out and ends the modal loop. A choice acts at once and
 * disables the radios; Hide() later reads that state to learn whether it still has to quarantine
 * the file.
 */
#include "alertpop/ui/alert_popup.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "alertpop/channel/port_commands.h"
#include "alertpop/ui/resource.h"
#include "vx/win/u16.h"

namespace VX::AlertUi {

using namespace VX::Channel;

namespace {

// Atomic because the program sets it on one thread while popups on port workers read it.
std::atomic<MoreInfoHandler> g_moreInfo{nullptr};

constexpr int kChoices[] = {IDC_CHOICE_CLEAN, IDC_CHOICE_QUARANTINE, IDC_CHOICE_TRUST_ONCE,
                            IDC_CHOICE_TRUST_ALWAYS};

}  // namespace

void SetMoreInfoHandler(MoreInfoHandler handler) {
    g_moreInfo = handler;
}

CAlertPopA::CAlertPopA(std::unique_ptr<AlertRecord> record, CAlertPort& port,
                       CProtectionOptions& options, const DetectionPopupTimings& timings)
    : VX::UI::Dialog(IDD_DETECTION_POPUP),
      record_(std::move(record)),
      port_(port),
      options_(options),
      timings_(timings) {}

BOOL CAlertPopA::OnInitDialog() {
    // The modal loop may show the window before TimerShow fires, so it starts out of sight below
    // the screen.
    PlaceBelowScreen(Hwnd());
    decision_ = DecisionNotTrusted;
    if (!showTimerStarted_) {
        showTimerStarted_ = true;
        SetTimer(TimerShow, timings_.showMs);
    }
    if (record_) {
        SetItemText(IDC_VIRUS_NAME, VX::Win::ToWide(record_->virusName));
        SetItemText(IDC_PATH, VX::Win::ToWide(record_->displayPath));
    }
    return TRUE;
}

bool CAlertPopA::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED ||
        std::find(std::begin(kChoices), std::end(kChoices), id) == std::end(kChoices)) {
        return false;
    }
    // A choice is made once; the disabled radios mark it.
    if (IsItemEnabled(IDC_CHOICE_CLEAN)) {
        Choose(id);
    }
    return true;
}

// Sends the file action right away, not when the popup hides. An unknown id returns before
// FinishChoice, leaving the radios enabled and the choice open.
void CAlertPopA::Choose(WORD id) {
    switch (id) {
        case IDC_CHOICE_CLEAN:
            decision_ = DecisionNotTrusted;
            if (record_) {
                SendFileAction(port_, ActionClean, *record_);
            }
            break;
        case IDC_CHOICE_QUARANTINE:
            decision_ = DecisionNotTrusted;
            if (record_) {
                SendFileAction(port_, ActionQuarantine, *record_);
            }
            break;
        case IDC_CHOICE_TRUST_ONCE:
            decision_ = DecisionTrusted;
            break;
        case IDC_CHOICE_TRUST_ALWAYS:
            TrustAlways();
            break;
        default:
            return;
    }
    FinishChoice();
}

void CAlertPopA::TrustAlways() {
    // Set before anything can fail: each early return below leaves the file trusted this time,
    // even if no exclusion was sent.
    decision_ = DecisionTrusted;
    if (!record_) {
        return;
    }
    // Reload, extend and send as one step: other popups may do the same at the same time.
    std::lock_guard<std::mutex> hold(options_.Lock());
    options_.Reload();
    try {
        std::vector<std::wstring> paths;
        // The list ends with a null pointer; a null list counts as empty.
        if (const wchar_t* const* list = options_.ExclusionList()) {
            for (; *list != nullptr; ++list) {
                paths.emplace_back(*list);
            }
        }
        paths.push_back(VX::Win::ToWide(record_->displayPath));
        // Pointers are taken only once `paths` is complete: a growing vector moves its strings,
        // and the characters of a short one move with it.
        std::vector<const wchar_t*> pointers;
        pointers.reserve(paths.size());
        for (const std::wstring& path : paths) {
            pointers.push_back(path.c_str());
        }
        if (!options_.SetExclusions(pointers.data(), static_cast<uint32_t>(pointers.size()))) {
            return;
        }
    } catch (const std::bad_alloc&) {
        return;  // nothing sent; the decision stands
    }
    uint32_t words[kOptionWordCount];
    std::memcpy(words, options_.Options(), sizeof(words));
    SendOptions(port_, words, options_.ExclusionCount(), options_.ExclusionBytes(),
                options_.ExclusionData());
}

void CAlertPopA::FinishChoice() {
    // The disabled state is the record that a choice was made; OnCommand and Hide() both test it.
    for (int id : kChoices) {
        EnableItem(id, false);
    }
    SetTimer(TimerHide, timings_.hideMs);
}

bool CAlertPopA::OnNotify(NMHDR* header, LRESULT* result) {
    if (header->idFrom != IDC_MORE_INFO || header->code != NM_CLICK) {
        return false;
    }
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // changes the handler in between.
    MoreInfoHandler handler = g_moreInfo.load();
    if (handler == nullptr) {
        return false;
    }
    *result = handler(Hwnd());
    return true;
}

void CAlertPopA::OnTimer(UINT_PTR id) {
    switch (id) {
        case TimerShow:
            ::CheckRadioButton(Hwnd(), IDC_CHOICE_CLEAN, IDC_CHOICE_TRUST_ALWAYS,
                               IDC_CHOICE_QUARANTINE);
            // Windows timers repeat, so this one is stopped on its first tick to slide in only
            // once.
            KillTimer(TimerShow);
            slideIn_.Start(Hwnd(), timings_.slideStepMs);
            SetTimer(TimerTimeout, timings_.timeoutMs);
            SetTimer(TimerTick, timings_.tickMs);
            break;
        case TimerHide:
            Hide();
            break;
        case TimerTimeout:
            KillTimer(TimerTimeout);
            // The radios stay enabled during this delay, so a click in the last half second still
            // counts and replaces the quarantine.
            SetTimer(TimerHide, timings_.hideMs);
            break;
        case TimerTick:
            // Counts before showing: the first tick turns 60 into 59, and the sixtieth shows 0 and
            // stops the timer. Reaching 0 ends nothing; only TimerTimeout does.
            --countdown_;
            if (countdown_ <= 0) {
                KillTimer(TimerTick);
            }
            SetItemText(IDC_REMAINING, std::to_wstring(countdown_));
            break;
        default:
            break;
    }
}

void CAlertPopA::Hide() {
    KillTimer(TimerHide);
    if (IsItemEnabled(IDC_CHOICE_CLEAN)) {
        // No choice in time: the file goes to quarantine.
        decision_ = DecisionNotTrusted;
        if (record_) {
            SendFileAction(port_, ActionQuarantine, *record_);
        }
    }
    KillTimer(TimerTimeout);
    KillTimer(TimerTick);
    slideIn_.Stop();
    SlideOut(Hwnd(), timings_.slideStepMs);
    record_.reset();
    EndDialog(IDOK);
}

void CAlertPopA::OnDestroy() {
    // Also reached when the window is closed without Hide(): no file action is sent and
    // `decision_` keeps its value.
    record_.reset();
}

Decision RunDetectionPopup(std::unique_ptr<AlertRecord> record, CAlertPort& port,
                           CProtectionOptions& options, const DetectionPopupTimings& timings) {
    if (!record) {
        return DecisionTrusted;
    }
    CAlertPopA popup(std::move(record), port, options, timings);
    popup.DoModal();
    // The decision lives in the dialog object, not in its window, so it can still be read after
    // the modal loop has ended.
    return popup.GetDecision();
}

Decision RunDetectionPopup(std::unique_ptr<AlertRecord> record) {
    return RunDetectionPopup(std::move(record), ProcessAlertPort(), ProcessProtectionOptions(),
                             DetectionPopupTimings{});
}

}  // namespace VX::AlertUi
