/*
 * Turns one driver message into at most one action and fills in the reply. Decision is written
 * only when a popup decided or no record could be built; otherwise the caller's value stands, so
 * the reply must be prepared beforehand.
 */
#include "alertpop/ui/dispatcher.h"

namespace VX::AlertUi {

using namespace VX::Channel;

void Dispatch(const MessageView& message, AlertReply& reply, DriveMap& drives,
              const DispatchActions& actions) {
    switch (MessageCodeOf(message)) {
        case CodeDetection: {
            DetectionFields fields;
            std::unique_ptr<AlertRecord> record;
            // A failed decode leaves record null, so notifyOnly is read below only from fields
            // that were decoded.
            if (DecodeDetection(message, &fields)) {
                record = BuildAlertRecord(fields, drives);
            }
            if (!record) {
                reply.Decision = DecisionTrusted;  // nothing to show
            } else if (fields.notifyOnly == 0) {
                reply.Decision = actions.runDetectionPopup(std::move(record));
            } else {
                actions.startListPopup(std::move(record));
            }
            break;
        }
        case CodeRestart:
            actions.restart();  // returns only when no successor could be started
            break;
        default:
            break;
    }
    reply.Status = static_cast<int32_t>(kStatusSuccess);
    reply.MessageId = MessageIdOf(message);
}

}  // namespace VX::AlertUi
