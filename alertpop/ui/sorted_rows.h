// The list popup's rows, kept in ascending order of their names as the user's locale sorts
// them; rows with equal names stay in the order they came. A batch costs O(batch log rows)
// comparisons of sort keys and one pass over the row pointers, so a list of a hundred
// thousand rows still takes rows cheaply.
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
    // A row with its sort key, made apart from Add so that callers can spread the cost.
    static std::unique_ptr<Row> MakeRow(std::u16string name, std::u16string path);

    // Adds the rows of `batch` (made by MakeRow), given in the order they came.
    void Add(std::vector<std::unique_ptr<Row>> batch);

    size_t Size() const { return rows_.size(); }
    const Row& operator[](size_t index) const { return *rows_[index]; }
    // Where the last row of the last batch went.
    size_t NewestIndex() const { return newest_; }
    // Where the row that stood at `index` before the last batch stands now.
    size_t MovedIndex(size_t index) const;

private:
    std::vector<std::unique_ptr<Row>> rows_;
    // For each row of the last batch, in sorted order: how many earlier rows precede it.
    std::vector<size_t> insertedAt_;
    size_t newest_ = 0;
};

}  // namespace VX::AlertUi
