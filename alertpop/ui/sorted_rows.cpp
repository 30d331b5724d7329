#include "alertpop/ui/sorted_rows.h"

#include <windows.h>

#include <algorithm>
#include <numeric>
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

bool KeyLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

std::unique_ptr<SortedRows::Row> SortedRows::MakeRow(std::u16string name, std::u16string path) {
    auto row = std::make_unique<Row>();
    row->key = SortKey(name);
    row->name = std::move(name);
    row->path = std::move(path);
    return row;
}

void SortedRows::Add(std::vector<std::unique_ptr<Row>> batch) {
    insertedAt_.clear();
    const size_t n = batch.size();
    if (n == 0) {
        return;
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return KeyLess(batch[a]->key, batch[b]->key); });
    // Each row goes after every earlier row of an equal name; each search starts where the
    // one before ended, as the batch is sorted.
    insertedAt_.resize(n);
    auto from = rows_.begin();
    for (size_t k = 0; k < n; ++k) {
        from = std::upper_bound(from, rows_.end(), batch[order[k]]->key,
                                [](const std::string& key, const std::unique_ptr<Row>& row) {
                                    return KeyLess(key, row->key);
                                });
        insertedAt_[k] = static_cast<size_t>(from - rows_.begin());
    }
    // From the back: every earlier row moves once, by the number of new rows before it.
    size_t end = rows_.size();
    rows_.resize(end + n);
    const auto at = [&](size_t i) { return rows_.begin() + static_cast<std::ptrdiff_t>(i); };
    for (size_t k = n; k-- > 0;) {
        const size_t to = insertedAt_[k];
        std::move_backward(at(to), at(end), at(end + k + 1));
        rows_[to + k] = std::move(batch[order[k]]);
        if (order[k] == n - 1) {
            newest_ = to + k;
        }
        end = to;
    }
}

size_t SortedRows::MovedIndex(size_t index) const {
    const auto before = std::upper_bound(insertedAt_.begin(), insertedAt_.end(), index);
    return index + static_cast<size_t>(before - insertedAt_.begin());
}

}  // namespace VX::AlertUi
