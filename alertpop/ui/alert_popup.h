// The detection popup: threat name, path, four choices and a sixty-second countdown; runs
// modally on the port worker that received the detection and yields the reply's Decision.
#pragma once

#include <windows.h>

#include <memory>

#include "alertpop/channel/alert_port.h"
#include "alertpop/channel/alert_record.h"
#include "alertpop/channel/alert_wire.h"
#include "alertpop/channel/protection_options.h"
#include "alertpop/ui/slide.h"
#include "vx/ui/dialog.h"

namespace VX::AlertUi {

// Timer periods of the popup; tests pass shorter ones.
struct DetectionPopupTimings {
    UINT showMs = 10;        // from creation to the slide-in
    UINT hideMs = 500;       // from a choice or the time-out to the slide-out
    UINT timeoutMs = 60000;  // from the slide-in to the time-out
    UINT tickMs = 1000;      // one countdown step
    DWORD slideStepMs = kSlideStepMs;
};

// The program's handler of a click on "More Info..."; its result answers the notification.
using MoreInfoHandler = LRESULT (*)(HWND popup);
void SetMoreInfoHandler(MoreInfoHandler handler);

class CAlertPopA : public VX::UI::Dialog {
public:
    enum TimerId : UINT_PTR { TimerShow = 1, TimerHide = 2, TimerTimeout = 3, TimerTick = 4 };
    static constexpr int kCountdownSeconds = 60;

    CAlertPopA(std::unique_ptr<Channel::AlertRecord> record, Channel::CAlertPort& port,
               Channel::CProtectionOptions& options, const DetectionPopupTimings& timings = {});

    Channel::Decision GetDecision() const { return decision_; }
    int Countdown() const { return countdown_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR* header, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    void Choose(WORD id);
    void TrustAlways();
    void FinishChoice();
    void Hide();

    std::unique_ptr<Channel::AlertRecord> record_;
    Channel::CAlertPort& port_;
    Channel::CProtectionOptions& options_;
    DetectionPopupTimings timings_;
    int countdown_ = kCountdownSeconds;
    Channel::Decision decision_ = Channel::DecisionNotTrusted;
    bool showTimerStarted_ = false;
    SlideInThread slideIn_;
};

// Shows the popup for `record` modally on the calling thread and returns the decision:
// DecisionNotTrusted unless the user trusted the file. No record: DecisionTrusted, nothing
// shown.
Channel::Decision RunDetectionPopup(std::unique_ptr<Channel::AlertRecord> record);
Channel::Decision RunDetectionPopup(std::unique_ptr<Channel::AlertRecord> record,
                                    Channel::CAlertPort& port, Channel::CProtectionOptions& options,
                                    const DetectionPopupTimings& timings);

}  // namespace VX::AlertUi
