/*
 * Splits the data in two passes with the same walker: the first counts the strings, the second
 * stores their starts. Counting first lets the list take its memory in one step, the only one that
 * can fail, before anything is stored. The entries point into the caller's data, so they are valid
 * only as long as that data is.
 */
#include "alertpop/channel/multi_string.h"

#include <new>

namespace VX::Channel {

namespace {

// Calls visit(start) for each listed string of [begin, end); returns how many there were.
template <typename Visit>
size_t WalkStrings(const char16_t* begin, const char16_t* end, Visit visit) {
    size_t count = 0;
    const char16_t* p = begin;
    while (p < end && *p != u'\0') {
        visit(p);
        ++count;
        while (p < end && *p != u'\0') {
            ++p;
        }
        // False when the last string ran to the end of the data without a zero character; p then
        // stays at end and the outer loop stops.
        if (p < end) {
            ++p;  // past this string's zero character
        }
    }
    return count;
}

}  // namespace

bool SplitMultiString(const void* data, size_t byteLength, std::vector<const char16_t*>* list) {
    list->clear();
    const size_t units = byteLength / sizeof(char16_t);
    if (data == nullptr || units <= 1) {
        return true;
    }
    const char16_t* const begin = static_cast<const char16_t*>(data);
    const char16_t* const end = begin + units;
    const size_t count = WalkStrings(begin, end, [](const char16_t*) {});
    if (count == 0) {
        return true;
    }
    try {
        // One more than the strings, for the closing null entry. The pushes below then need no new
        // memory and cannot throw outside this try block.
        list->reserve(count + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    WalkStrings(begin, end, [list](const char16_t* s) { list->push_back(s); });
    list->push_back(nullptr);
    return true;
}

}  // namespace VX::Channel
