/* Version facts of dvxcp.dll: one source for the module's version resource (dvxcp.rc) and
   for the host build, which registers the same values with its simulated machine.
   Plain macros only above the C++ part, so that the resource compiler can read this file. */
#ifndef DVX_VERSION_INFO_H
#define DVX_VERSION_INFO_H

#define DVX_VERSION_MAJOR 1
#define DVX_VERSION_MINOR 0
#define DVX_VERSION_PATCH 0
#define DVX_VERSION_BUILD 1
#define DVX_VERSION_TEXT "1.0.0.1"

#define DVX_COMPANY_NAME "Brenhold"
#define DVX_FILE_DESCRIPTION "Dorvanix Credential Provider"
#define DVX_PRODUCT_NAME "Dorvanix Security Suite"
#define DVX_INTERNAL_NAME "dvxcp.dll"
#define DVX_ORIGINAL_FILENAME "dvxcp.dll"
#define DVX_LEGAL_COPYRIGHT "Copyright (C) 2026 Brenhold. All rights reserved."

/* The string table of the version resource: US English, UTF-16 (block "040904B0"). */
#define DVX_VERSION_LANGUAGE 0x0409
#define DVX_VERSION_CODE_PAGE 1200
#define DVX_VERSION_BLOCK "040904B0"

/* Fixed information: all flags valid, none set; a DLL for 32-bit Windows NT. */
#define DVX_VERSION_FLAGS_MASK 0x3F
#define DVX_VERSION_FLAGS 0x0
#define DVX_VERSION_OS 0x40004
#define DVX_VERSION_FILE_TYPE 0x2
#define DVX_VERSION_FILE_SUBTYPE 0x0

#if defined(__cplusplus) && !defined(RC_INVOKED)
#include <cstdint>

namespace dvx::version {

inline constexpr std::uint32_t fixed_signature = 0xFEEF04BDu;
inline constexpr std::uint32_t fixed_struc_version = 0x00010000u;
inline constexpr std::uint32_t file_version_ms = (DVX_VERSION_MAJOR << 16) | DVX_VERSION_MINOR;
inline constexpr std::uint32_t file_version_ls = (DVX_VERSION_PATCH << 16) | DVX_VERSION_BUILD;
inline constexpr std::uint32_t product_version_ms = file_version_ms;
inline constexpr std::uint32_t product_version_ls = file_version_ls;

// The strings of the version resource, in the order the product's version reader indexes them.
struct VersionString {
    const char* name;
    const char* value;
};
inline constexpr VersionString strings[] = {
    {"CompanyName", DVX_COMPANY_NAME},         {"FileDescription", DVX_FILE_DESCRIPTION},
    {"FileVersion", DVX_VERSION_TEXT},         {"InternalName", DVX_INTERNAL_NAME},
    {"LegalCopyright", DVX_LEGAL_COPYRIGHT},   {"OriginalFilename", DVX_ORIGINAL_FILENAME},
    {"ProductName", DVX_PRODUCT_NAME},         {"ProductVersion", DVX_VERSION_TEXT},
};

}  // namespace dvx::version
#endif

#endif
