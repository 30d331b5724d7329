/*
 * Copies the screen into a 24-bit bitmap whose pixels are directly addressable, then writes a BMP
 * by hand: file header, info header, pixel rows. One info header both describes the bitmap to GDI
 * and goes into the file, so the two layouts agree.
 */
#include "tests/rig/screenshot.h"

#include <windows.h>

#include "vx/win/gdi.h"
#include "vx/win/scoped_handle.h"

namespace VX::TestRig {

bool SaveScreenshot(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(L"VX_ARTIFACTS", folder, MAX_PATH);
    // Zero means unset or empty; a value of MAX_PATH or more is the size needed, with the folder
    // not delivered.
    if (n == 0 || n >= MAX_PATH) {
        return false;
    }
    const std::wstring path = std::wstring(L"Z:") + folder + L"/" + name;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);

    VX::Win::WindowDc screen(nullptr);
    VX::Win::UniqueCreatedDc memory(::CreateCompatibleDC(screen.Get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height stores the rows bottom-up, the usual order in a BMP file, so the pixels
    // need no reordering.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    VX::Win::UniqueGdiObject bitmap(
        ::CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap || bits == nullptr) {
        return false;
    }
    {
        VX::Win::SelectedObject selected(memory.Get(), bitmap.Get());
        ::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), 0, 0, SRCCOPY);
    }
    // Rows are padded to a multiple of 4 bytes: a width of 1022 needs 3066 bytes and takes 3068.
    const DWORD imageBytes = ((width * 3 + 3) / 4) * 4 * height;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageBytes;

    VX::Win::UniqueHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // The writes run in file order and stop at the first failure.
    return out && ::WriteFile(out.Get(), &file, sizeof(file), &written, nullptr) &&
           ::WriteFile(out.Get(), &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
           ::WriteFile(out.Get(), bits, imageBytes, &written, nullptr);
}

}  // namespace VX::TestRig
