// Feeds arbitrary bytes to the readers of export files, as /compare reads a file it is given.
// Whatever a reader accepts must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "startdeck/export/csv_export.h"
#include "startdeck/export/json_export.h"

namespace {

using Security::Export::ExportRow;

template <typename Parse, typename Format>
void RoundTrip(std::string_view bytes, Parse parse, Format format) {
    std::vector<ExportRow> rows;
    std::u16string error;
    if (!parse(bytes, rows, error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return;
    }
    std::vector<ExportRow> again;
    if (!parse(format(rows), again, error) || again != rows) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RoundTrip(bytes, Security::Export::ParseCsv, Security::Export::FormatCsv);
    RoundTrip(bytes, Security::Export::ParseJson, Security::Export::FormatJson);
    return 0;
}
