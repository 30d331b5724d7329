// The list popup's rows, kept in ascending order of their names as the user's locale sorts
// them; rows with equal names stay in the order they came. New rows wait in a sorted set of
// their own until they are shown; showing them merges the two, so that a list of a hundred
// thousand rows still takes rows cheaply and no step costs more than one pass over them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace VX::AlertUi {

class SortedRows {
public:
    struct Row {
        std::u16string name;
        std::u16string path;
        std::string key;  // the name's sort key
    };

    // Adds rows, given in the order they came, to those waiting to be shown.
    void Take(std::vector<std::unique_ptr<Row>> batch);
    size_t Waiting() const { return waiting_.size(); }
    // Moves the waiting rows into the shown ones.
    void ShowWaiting();

    // The shown rows.
    size_t Size() const { return rows_.size(); }
    const Row& operator[](size_t index) const { return *rows_[index]; }
    // Where the newest shown row stands.
    size_t NewestIndex() const { return newest_; }
    // Where the row that stood at `index` before the last ShowWaiting stands now.
    size_t MovedIndex(size_t index) const;

private:
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<std::unique_ptr<Row>> waiting_;  // sorted as rows_
    const Row* newestWaiting_ = nullptr;
    // For each row of the last ShowWaiting, in sorted order: how many earlier rows precede it.
    std::vector<size_t> insertedAt_;
    size_t newest_ = 0;
};

}  // namespace VX::AlertUi
