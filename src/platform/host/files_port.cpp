// File port over the machine folder, with Windows' sharing rules between open handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/host/machine.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {

struct OpenFile {
    int fd;
    std::string host_path;
    std::uint32_t access;
    std::uint32_t share;
};

// The machine's open files; those still open when the machine goes are closed with it.
struct FileTable {
    std::map<Handle, OpenFile> files;
    Handle next = 0x2000;
    FileTable() = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    ~FileTable() {
        for (const auto& entry : files) ::close(entry.second.fd);
    }
};

FileTable& file_table() { return host::machine().port_state<FileTable>(); }
std::map<Handle, OpenFile>& files() { return file_table().files; }

std::uint32_t windows_error(int e) {
    switch (e) {
        case ENOENT: return error_path_not_found;
        case EEXIST: return error_already_exists;
        case EACCES: return error_access_denied;
        default: return error_invalid_function;
    }
}

bool conflicts(const OpenFile& open, std::uint32_t access, std::uint32_t share) {
    const bool open_writes = open.access & generic_write, open_reads = open.access & generic_read;
    const bool new_writes = access & generic_write, new_reads = access & generic_read;
    return (open_writes && !(share & file_share_write)) || (open_reads && !(share & file_share_read)) ||
           (new_writes && !(open.share & file_share_write)) || (new_reads && !(open.share & file_share_read));
}

}  // namespace

Handle file_open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition) {
    const std::string host = host::machine().host_path(path);
    for (const auto& [h, f] : files()) {
        if (f.host_path == host && conflicts(f, access, share)) {
            set_last_error(error_sharing_violation);
            return invalid_handle;
        }
    }
    int flags = (access & generic_write) ? ((access & generic_read) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == open_always) flags |= O_CREAT;
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        const bool file_missing = e == ENOENT && ::stat(host.substr(0, host.rfind('/')).c_str(), &st) == 0;
        set_last_error(file_missing ? error_file_not_found : windows_error(e));
        return invalid_handle;
    }
    const Handle h = file_table().next++;
    files()[h] = OpenFile{fd, host, access, share};
    set_last_error(0);
    return h;
}

bool file_seek_end(Handle file) {
    auto it = files().find(file);
    if (it == files().end()) {
        set_last_error(error_invalid_handle);
        return false;
    }
    return ::lseek(it->second.fd, 0, SEEK_END) >= 0;
}

bool file_write(Handle file, const void* data, std::uint32_t size) {
    auto it = files().find(file);
    if (it == files().end() || !(it->second.access & generic_write)) {
        set_last_error(it == files().end() ? error_invalid_handle : error_access_denied);
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(it->second.fd, p + done, size - done);
        if (n <= 0) {
            set_last_error(windows_error(errno));
            return false;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

bool file_close(Handle file) {
    auto it = files().find(file);
    if (it == files().end()) {
        set_last_error(error_invalid_handle);
        return false;
    }
    ::close(it->second.fd);
    files().erase(it);
    return true;
}

bool path_exists(std::string_view path) {
    struct stat st {};
    return ::stat(host::machine().host_path(path).c_str(), &st) == 0;
}

bool create_directory(std::string_view path) {
    if (::mkdir(host::machine().host_path(path).c_str(), 0755) == 0) return true;
    set_last_error(windows_error(errno));
    return false;
}

}  // namespace dvx::platform

namespace dvx::host {
std::size_t open_file_handles() { return platform::files().size(); }
}  // namespace dvx::host
