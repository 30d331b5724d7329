// Arbitrary bytes as a message delivered by a read of that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alertpop/channel/alert_record.h"
#include "alertpop/channel/fake_drive_list.h"

using namespace VX::Channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMessageAreaBytes) {
        return 0;
    }
    // An exactly-sized copy: any read past the delivered bytes is an ASan report.
    std::vector<uint8_t> bytes(data, data + size);
    const MessageView m{bytes.data(), static_cast<uint32_t>(size)};
    (void)MessageIdOf(m);
    (void)MessageCodeOf(m);
    AlertReply reply;
    PrepareReply(m, &reply);

    DetectionFields f;
    if (DecodeDetection(m, &f)) {
        if (f.pathChars * 2 > size - kDetectionFixedBytes) {
            std::abort();
        }
        if (std::char_traits<char16_t>::length(f.virusName) >= kVirusNameChars) {
            std::abort();
        }
    }
    static const TestUtil::FakeDriveList drives(
        {{u'C', u"\\Device\\HarddiskVolume1"}, {u'D', u"\\Device\\HarddiskVolume10"}});
    static DriveMap map(drives);
    std::unique_ptr<AlertRecord> record;
    if (DecodeDetection(m, &f)) {
        record = BuildAlertRecord(f, map);
    }
    if (record) {
        auto block = BuildFileActionBlock(ActionClean, record->rawPath, record->volumeLength);
        if (block.size() != record->rawPath.size() * 2 + kFileActionFixedBytes) {
            std::abort();
        }
    }
    return 0;
}
