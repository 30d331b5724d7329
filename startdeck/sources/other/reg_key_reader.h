#pragma once

// One registry key opened once for reading, in one view: its string values and subkey names.
// Texts are taken up to their first NUL; text stored without a terminator is read whole.

#include <windows.h>

#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"

class CRegKeyReader {
public:
    // `view` is KEY_WOW64_64KEY or KEY_WOW64_32KEY. Returns the error of opening the key.
    LONG Open(HKEY root, const wchar_t* subKey, REGSAM view);

    // Calls visit(name, text) for each value of type REG_SZ or REG_EXPAND_SZ with a non-empty
    // text, in enumeration order; values of other types are passed over. One RegEnumValueW
    // per value, into buffers sized once for the key.
    template <typename Visit>
    void ForEachText(Visit visit) {
        std::wstring name;
        std::vector<std::wstring> texts;
        for (DWORD index = 0; Next(index, name, texts); ++index) {
            if (texts.size() == 1) {
                visit(name, texts.front());
            }
        }
    }

    // A REG_SZ or REG_EXPAND_SZ value's text; empty when missing, empty or of another type.
    std::wstring ReadText(const wchar_t* name);
    // The non-empty strings of a REG_MULTI_SZ value, or the one text of a string value.
    std::vector<std::wstring> ReadTexts(const wchar_t* name);

    // The names of the key's subkeys, in enumeration order.
    std::vector<std::wstring> SubKeyNames();

private:
    // Reads the value at `index`; false past the last value or on an error that ends the
    // listing. `texts` holds the text of a non-empty string value, else nothing.
    bool Next(DWORD index, std::wstring& name, std::vector<std::wstring>& texts);
    // Sizes the buffers for the key's longest value name and data.
    bool SizeBuffers();
    // The value's texts as ReadTexts gives them, and its type.
    std::vector<std::wstring> Query(const wchar_t* name, DWORD* type);

    VX::Win::UniqueKey key_;
    std::vector<wchar_t> name_;
    std::vector<BYTE> data_;
};
