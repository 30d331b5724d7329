#include "startdeck/sources/runkeys/reg_run_oper.h"

#include <cstring>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/auto_buffer.h"
#include "startdeck/sources/runkeys/run_keys.h"

namespace {

constexpr DWORD kReadStep = 260;

// Reads a whole value, growing the buffer by one step per ERROR_MORE_DATA. On success the
// buffer holds the bytes and `size` their count.
LONG ReadWhole(const RegValueOps& ops, HKEY root, const wchar_t* key, const wchar_t* name,
               CAutoBuffer& buffer, DWORD* type, DWORD* size) {
    for (DWORD capacity = kReadStep;; capacity += kReadStep) {
        if (!buffer.Allocate(capacity)) {
            return ERROR_OUTOFMEMORY;
        }
        *size = capacity;
        const LONG result = ops.Read(root, key, name, type, buffer.Data(), size);
        if (result != ERROR_MORE_DATA) {
            return result;
        }
        if (capacity > MAXDWORD - kReadStep) {
            return ERROR_MORE_DATA;
        }
    }
}

bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Byte count without trailing NUL characters, for strings stored with or without them.
DWORD TextBytes(const BYTE* data, DWORD size) {
    size -= size % sizeof(wchar_t);
    while (size >= sizeof(wchar_t) && data[size - 1] == 0 && data[size - 2] == 0) {
        size -= sizeof(wchar_t);
    }
    return size;
}

// Same type and data; strings compare without their terminators.
bool SameValue(DWORD typeA, const BYTE* a, DWORD sizeA, DWORD typeB, const BYTE* b, DWORD sizeB) {
    if (typeA != typeB) {
        return false;
    }
    if (IsString(typeA)) {
        sizeA = TextBytes(a, sizeA);
        sizeB = TextBytes(b, sizeB);
    }
    return sizeA == sizeB && (sizeA == 0 || std::memcmp(a, b, sizeA) == 0);
}

// Exactly these type and bytes, terminators included.
bool SameBytes(DWORD typeA, const BYTE* a, DWORD sizeA, DWORD typeB, const BYTE* b, DWORD sizeB) {
    return typeA == typeB && sizeA == sizeB && (sizeA == 0 || std::memcmp(a, b, sizeA) == 0);
}

}  // namespace

BOOL CRegRunOper::Delete(std::int32_t location, const std::wstring& valueName) {
    RunKeys::RegPlace place{};
    if (!RunKeys::PlaceOf(location, &place)) {
        return FALSE;
    }
    const LONG deleted = ops_.Delete(place.root, place.key, valueName.c_str());
    if (location == HklmRun || location == HkcuRun) {
        // The live value went first, so a failure here leaves nothing that would start.
        RunKeys::RegPlace store{};
        RunKeys::PlaceOf(location == HklmRun ? HklmRunDisabled : HkcuRunDisabled, &store);
        if (deleted == ERROR_SUCCESS) {
            ops_.Delete(store.root, store.key, valueName.c_str());
        }
    }
    return deleted == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegRunOper::Disable(std::int32_t& location, const std::wstring& valueName) {
    if (location != HklmRun && location != HkcuRun) {
        return FALSE;
    }
    const std::int32_t disabled = location == HklmRun ? HklmRunDisabled : HkcuRunDisabled;
    RunKeys::RegPlace from{}, to{};
    RunKeys::PlaceOf(location, &from);
    RunKeys::PlaceOf(disabled, &to);
    if (!MoveValue(from.root, from.key, to.root, to.key, valueName.c_str())) {
        return FALSE;
    }
    location = disabled;
    return TRUE;
}

BOOL CRegRunOper::Enable(std::int32_t& location, const std::wstring& valueName) {
    if (location != HklmRunDisabled && location != HkcuRunDisabled) {
        return FALSE;
    }
    const std::int32_t live = location == HklmRunDisabled ? HklmRun : HkcuRun;
    RunKeys::RegPlace from{}, to{};
    RunKeys::PlaceOf(location, &from);
    RunKeys::PlaceOf(live, &to);
    if (!Move(from.root, from.key, to.root, to.key, valueName.c_str(), true)) {
        return FALSE;
    }
    location = live;
    return TRUE;
}

BOOL CRegRunOper::MoveValue(HKEY sourceRoot, const wchar_t* sourceKey, HKEY targetRoot,
                            const wchar_t* targetKey, const wchar_t* valueName) {
    return Move(sourceRoot, sourceKey, targetRoot, targetKey, valueName, false);
}

BOOL CRegRunOper::Move(HKEY sourceRoot, const wchar_t* sourceKey, HKEY targetRoot,
                       const wchar_t* targetKey, const wchar_t* valueName, bool keepDifferent) {
    CAutoBuffer value;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (ReadWhole(ops_, sourceRoot, sourceKey, valueName, value, &type, &size) != ERROR_SUCCESS) {
        return FALSE;
    }

    // What the target held before, to give it back should the move be undone.
    CAutoBuffer previous;
    DWORD previousType = REG_NONE;
    DWORD previousSize = 0;
    const LONG probe =
        ReadWhole(ops_, targetRoot, targetKey, valueName, previous, &previousType, &previousSize);
    const bool hadPrevious = probe == ERROR_SUCCESS;
    if (!hadPrevious && probe != ERROR_FILE_NOT_FOUND) {
        return FALSE;
    }
    if (hadPrevious && keepDifferent &&
        !SameValue(type, value.Data(), size, previousType, previous.Data(), previousSize)) {
        return FALSE;  // another command under that name: it may be the only copy
    }

    if (ops_.Write(targetRoot, targetKey, valueName, type, value.Data(), size) != ERROR_SUCCESS) {
        return FALSE;
    }
    if (ops_.Delete(sourceRoot, sourceKey, valueName) == ERROR_SUCCESS) {
        return TRUE;
    }
    // Undo only while the target still holds what this call wrote: anything else was
    // written by someone else since.
    CAutoBuffer now;
    DWORD nowType = REG_NONE;
    DWORD nowSize = 0;
    if (ReadWhole(ops_, targetRoot, targetKey, valueName, now, &nowType, &nowSize) ==
            ERROR_SUCCESS &&
        SameBytes(type, value.Data(), size, nowType, now.Data(), nowSize)) {
        if (hadPrevious) {
            ops_.Write(targetRoot, targetKey, valueName, previousType, previous.Data(),
                       previousSize);
        } else {
            ops_.Delete(targetRoot, targetKey, valueName);
        }
    }
    return FALSE;
}
