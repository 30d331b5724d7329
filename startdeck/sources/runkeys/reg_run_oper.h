#pragma once

// Clean and Change of one Run value: delete it, or move it between its Run key and the
// product's store key of the same hive.

#include <windows.h>

#include <cstdint>
#include <string>

#include "startdeck/sources/runkeys/reg_value_ops.h"

class CRegRunOper {
public:
    explicit CRegRunOper(const RegValueOps& ops = RegValueOps::Real()) : ops_(ops) {}
    virtual ~CRegRunOper() = default;

    // Live codes delete the Run value, then a store copy of the same name; disabled codes
    // delete the store value. TRUE when the first deletion succeeded.
    BOOL Delete(std::int32_t location, const std::wstring& valueName);
    // Live code -> store (1 -> 3, 2 -> 4); location updated only on success.
    BOOL Disable(std::int32_t& location, const std::wstring& valueName);
    // Store -> live code (3 -> 1, 4 -> 2); location updated only on success.
    BOOL Enable(std::int32_t& location, const std::wstring& valueName);

    // Moves one value with its raw type and bytes. A target value of the same name is
    // replaced only when it holds the same type and text; otherwise nothing moves and FALSE
    // comes back, so neither copy is lost. When the source cannot be deleted, a target this
    // call created is removed again and FALSE comes back.
    BOOL MoveValue(HKEY sourceRoot, const wchar_t* sourceKey, HKEY targetRoot,
                   const wchar_t* targetKey, const wchar_t* valueName);

private:
    const RegValueOps& ops_;
};
