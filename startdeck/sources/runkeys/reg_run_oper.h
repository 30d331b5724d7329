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
    // Live code -> store (1 -> 3, 2 -> 4), replacing a stored value of the same name: while
    // the live value exists, that one is a stale duplicate. Location updated only on success.
    BOOL Disable(std::int32_t& location, const std::wstring& valueName);
    // Store -> live code (3 -> 1, 4 -> 2); a live value of the same name with another type or
    // text stays and nothing moves. Location updated only on success.
    BOOL Enable(std::int32_t& location, const std::wstring& valueName);

    // Moves one value with its raw type and bytes; a target value of the same name is
    // replaced. When the source cannot be deleted, the target gets back what it held before
    // (or loses the copy) as long as it still holds what this call wrote; FALSE comes back.
    BOOL MoveValue(HKEY sourceRoot, const wchar_t* sourceKey, HKEY targetRoot,
                   const wchar_t* targetKey, const wchar_t* valueName);

private:
    // As MoveValue; with keepDifferent a target that holds another type or text stays and
    // nothing moves.
    BOOL Move(HKEY sourceRoot, const wchar_t* sourceKey, HKEY targetRoot, const wchar_t* targetKey,
              const wchar_t* valueName, bool keepDifferent);

    const RegValueOps& ops_;
};
