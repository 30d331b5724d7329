// Splitting of registry multi-string data (REG_MULTI_SZ): UTF-16 strings, each ending in a
// zero character, the list ending in an empty string. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <vector>

namespace VX::Channel {

// Fills `list` with a pointer to the start of each string of `data`, in order, followed by
// one null entry; the number of strings is list->size() - 1. An empty list (no entries at
// all) means no strings: data of one character or less, or data starting with an empty
// string. Strings after the first empty string are not listed.
//
// Never reads outside [data, data + byteLength): a last string without its zero character
// still counts and ends at the end of the data (callers that need it zero-terminated keep
// spare zero bytes after the data); an odd trailing byte is ignored. `data` must be aligned
// for char16_t. Returns false only when memory runs out (`list` is then empty).
bool SplitMultiString(const void* data, size_t byteLength, std::vector<const char16_t*>* list);

}  // namespace VX::Channel
