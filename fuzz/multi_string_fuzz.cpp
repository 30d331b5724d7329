// Feeds arbitrary bytes to the multi-string splitter. The input is copied into a heap block
// of exactly its size so that AddressSanitizer reports any read past the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "alertpop/channel/multi_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) {
        std::memcpy(block.get(), data, size);
    }
    std::vector<const char16_t*> list;
    if (!VX::Channel::SplitMultiString(block.get(), size, &list)) {
        return 0;
    }
    if (list.empty()) {
        return 0;
    }
    const char16_t* begin = reinterpret_cast<const char16_t*>(block.get());
    const char16_t* end = begin + size / sizeof(char16_t);
    if (list.back() != nullptr) {
        std::abort();
    }
    const char16_t* previous = nullptr;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const char16_t* s = list[i];
        // Inside the data, in order, and never an empty string.
        if (s == nullptr || s < begin || s >= end || s <= previous || *s == u'\0') {
            std::abort();
        }
        previous = s;
    }
    return 0;
}
