/*
 * Checks, through the Windows version and resource APIs, that the built module carries the
 * expected version resource and tile bitmap, and records each result with check().
 * run_resource_checks reads the version block from the file at path and the bitmap from the
 * already loaded module, so both arguments must name the same module.
 */
#include "smoke_resources.h"

#include <winver.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "smoke_report.h"
#include "version_info.h"

namespace dvx::smoke {

namespace {

// GetFileVersionInfoSizeA answers 0 when there is no version resource. The block still gets one
// byte so that data() is valid, and the first check then fails and ends the function before any
// query.
void check_version(const char* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> block(size ? size : 1);
    if (!check(size && GetFileVersionInfoA(path, 0, size, block.data()), "version resource present")) return;

    void* value = nullptr;
    UINT length = 0;
    char root[] = "\\";
    // The root query yields the fixed block. The length test stops a short answer from being read
    // as a whole VS_FIXEDFILEINFO: fixed stays null and the check fails.
    const auto* fixed = VerQueryValueA(block.data(), root, &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)
                            ? static_cast<const VS_FIXEDFILEINFO*>(value)
                            : nullptr;
    check(fixed && fixed->dwSignature == version::fixed_signature &&
              fixed->dwFileVersionMS == version::file_version_ms &&
              fixed->dwFileVersionLS == version::file_version_ls &&
              fixed->dwProductVersionMS == version::product_version_ms &&
              fixed->dwProductVersionLS == version::product_version_ls && fixed->dwFileType == DVX_VERSION_FILE_TYPE &&
              fixed->dwFileOS == DVX_VERSION_OS,
          "fixed version info: file and product version %s, a DLL for 32-bit Windows", DVX_VERSION_TEXT);

    char translation_path[] = "\\VarFileInfo\\Translation";
    // At least 4 bytes means one pair of WORDs, the language first and the code page second.
    const auto* translation = VerQueryValueA(block.data(), translation_path, &value, &length) && length >= 4
                                  ? static_cast<const WORD*>(value)
                                  : nullptr;
    check(translation && translation[0] == DVX_VERSION_LANGUAGE && translation[1] == DVX_VERSION_CODE_PAGE,
          "Translation 0x%04X, %u", translation ? translation[0] : 0, translation ? translation[1] : 0);

    for (const version::VersionString& s : version::strings) {
        std::string query = std::string("\\StringFileInfo\\") + DVX_VERSION_BLOCK + "\\" + s.name;
        // A missing string reads as empty, so it fails the comparison instead of being
        // dereferenced as null.
        const char* text =
            VerQueryValueA(block.data(), query.data(), &value, &length) && value ? static_cast<const char*>(value) : "";
        check(std::strcmp(text, s.value) == 0, "version string %s = \"%s\"", s.name, text);
    }
}

void check_tile_bitmap(HMODULE module) {
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(DVX_IDB_TILE), MAKEINTRESOURCEA(2));  // RT_BITMAP
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    BITMAPINFOHEADER header{};
    // The header stays zeroed unless the resource is at least a header long, so a missing bitmap
    // fails and prints 0x0.
    if (data && size >= sizeof(header)) std::memcpy(&header, data, sizeof(header));
    // 128 x 128 pixels at 3 bytes need 49152 bytes after the header. A 384-byte row is already a
    // multiple of 4, so no row padding is added.
    check(header.biWidth == 128 && header.biHeight == 128 && header.biBitCount == 24 &&
              size >= sizeof(header) + 128u * 128u * 3u,
          "BITMAP %d: %ldx%ld, %u bits per pixel", DVX_IDB_TILE, static_cast<long>(header.biWidth),
          static_cast<long>(header.biHeight), header.biBitCount);
}

}  // namespace

void run_resource_checks(HMODULE module, const char* path) {
    check_version(path);
    check_tile_bitmap(module);
}

}  // namespace dvx::smoke
