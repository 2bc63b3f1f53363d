// File port: CreateFileA, SetFilePointer, WriteFile, CloseHandle, GetFileAttributesA,
// CreateDirectoryA; the security descriptor of an admins-only new file from its SDDL text.
#include "platform/files.h"
#include "platform/win32/win32_handles.h"

extern "C" __declspec(dllimport) BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(
    LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor, PULONG size);

namespace dvx::platform {

using win32::from_handle;
using win32::to_handle;
using win32::z;

namespace {

// A protected DACL (P: nothing inherited from the folder) granting full control to SYSTEM and
// to the Administrators group only.
constexpr const char* admins_only_sddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
constexpr DWORD sddl_revision_1 = 1;

// The security descriptor lives in LocalAlloc memory and goes with this object.
class NewFileDescriptor {
public:
    explicit NewFileDescriptor(NewFileAccess form) {
        if (form == NewFileAccess::inherited) return;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA(admins_only_sddl, sddl_revision_1, &descriptor_,
                                                                 nullptr)) {
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
            attributes_.bInheritHandle = FALSE;
        }
    }
    ~NewFileDescriptor() {
        if (descriptor_) LocalFree(descriptor_);
    }
    NewFileDescriptor(const NewFileDescriptor&) = delete;
    NewFileDescriptor& operator=(const NewFileDescriptor&) = delete;

    bool failed(NewFileAccess form) const { return form != NewFileAccess::inherited && !descriptor_; }
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

// CreateFileA applies the descriptor only when it creates the file; an existing file's access
// is left as it is.
Handle file_open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                 NewFileAccess created) {
    NewFileDescriptor descriptor(created);
    // Without the descriptor asked for, no file is made: a file open to everybody is worse than
    // a lost line.
    if (descriptor.failed(created)) return invalid_handle;
    const HANDLE h = CreateFileA(z(path).c_str(), access, share, descriptor.attributes(), disposition, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? invalid_handle : from_handle(h);
}

bool file_seek_end(Handle file) {
    // With the high word asked for, 0xFFFFFFFF is a valid low word: only the error code tells.
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(to_handle(file), 0, &high, FILE_END);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool file_write(Handle file, const void* data, std::uint32_t size) {
    DWORD written = 0;
    if (!WriteFile(to_handle(file), data, size, &written, nullptr)) return false;
    if (written != size) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool file_close(Handle file) { return CloseHandle(to_handle(file)) != FALSE; }

bool path_exists(std::string_view path) { return GetFileAttributesA(z(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool create_directory(std::string_view path) { return CreateDirectoryA(z(path).c_str(), nullptr) != FALSE; }

}  // namespace dvx::platform
