#include "alertpop/ui/sorted_rows.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace VX::AlertUi {

namespace {

// Compared bytewise, a sort key orders names as CompareStringW does for the user's locale,
// as a sorted list view orders its rows, at a fraction of the cost per comparison.
std::string SortKey(const std::u16string& name) {
    const auto* text = reinterpret_cast<const wchar_t*>(name.data());
    const int length = static_cast<int>(name.size());
    const int bytes = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, text, length,
                                      nullptr, 0, nullptr, nullptr, 0);
    std::string key(static_cast<size_t>(bytes), '\0');
    if (bytes == 0 || ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, text, length,
                                      reinterpret_cast<wchar_t*>(key.data()), bytes, nullptr,
                                      nullptr, 0) != bytes) {
        // No key for this name: it sorts by its code units, after the keyed names.
        key.assign(1, '\xff');
        for (char16_t c : name) {
            key.push_back(static_cast<char>(c >> 8));
            key.push_back(static_cast<char>(c & 0xff));
        }
    }
    return key;
}

using RowPtr = std::unique_ptr<SortedRows::Row>;

bool Before(const RowPtr& a, const RowPtr& b) {
    const size_t n = std::min(a->key.size(), b->key.size());
    const int c = std::memcmp(a->key.data(), b->key.data(), n);
    return c < 0 || (c == 0 && a->key.size() < b->key.size());
}

}  // namespace

void SortedRows::Take(std::vector<RowPtr> batch) {
    if (batch.empty()) {
        return;
    }
    for (auto& row : batch) {
        row->key = SortKey(row->name);
    }
    newestWaiting_ = batch.back().get();
    std::stable_sort(batch.begin(), batch.end(), Before);
    // Stable: rows already waiting come before equal ones of this batch.
    const auto middle = static_cast<std::ptrdiff_t>(waiting_.size());
    waiting_.insert(waiting_.end(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
    std::inplace_merge(waiting_.begin(), waiting_.begin() + middle, waiting_.end(), Before);
}

void SortedRows::ShowWaiting() {
    insertedAt_.clear();
    const size_t n = waiting_.size();
    if (n == 0) {
        return;
    }
    // Each waiting row goes after every shown row of an equal name: found by a search per
    // row, or by one pass over all when that costs fewer comparisons.
    insertedAt_.resize(n);
    size_t log = 1;
    for (size_t r = rows_.size(); r > 1; r /= 2) {
        ++log;
    }
    if (n * log < rows_.size() + n) {
        auto from = rows_.begin();
        for (size_t k = 0; k < n; ++k) {
            from = std::upper_bound(from, rows_.end(), waiting_[k], Before);
            insertedAt_[k] = static_cast<size_t>(from - rows_.begin());
        }
    } else {
        size_t i = 0;
        for (size_t k = 0; k < n; ++k) {
            while (i < rows_.size() && !Before(waiting_[k], rows_[i])) {
                ++i;
            }
            insertedAt_[k] = i;
        }
    }
    // From the back: every shown row moves once, by the number of new rows before it.
    size_t end = rows_.size();
    rows_.resize(end + n);
    const auto at = [&](size_t i) { return rows_.begin() + static_cast<std::ptrdiff_t>(i); };
    for (size_t k = n; k-- > 0;) {
        const size_t to = insertedAt_[k];
        std::move_backward(at(to), at(end), at(end + k + 1));
        if (waiting_[k].get() == newestWaiting_) {
            newest_ = to + k;
        }
        rows_[to + k] = std::move(waiting_[k]);
        end = to;
    }
    waiting_.clear();
    newestWaiting_ = nullptr;
}

size_t SortedRows::MovedIndex(size_t index) const {
    const auto before = std::upper_bound(insertedAt_.begin(), insertedAt_.end(), index);
    return index + static_cast<size_t>(before - insertedAt_.begin());
}

}  // namespace VX::AlertUi
