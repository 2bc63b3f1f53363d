// File port over the machine folder, with Windows' sharing rules between open handles.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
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

// The machine's open files; those still open when the machine goes are closed with it. The
// access form each file got when this port created it.
struct FileTable {
    std::map<Handle, OpenFile> files;
    std::map<std::string, NewFileAccess> created;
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

// The file's mode stands for its access list: admins-only files are the owner's alone.
mode_t new_file_mode(NewFileAccess form) { return form == NewFileAccess::admins_only ? 0600 : 0644; }

// Opens the host file; *created tells whether this call made it.
int open_host_file(const std::string& host, int flags, std::uint32_t disposition, NewFileAccess form, bool* created) {
    *created = false;
    if (disposition == open_always) {
        const int fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode(form));
        if (fd >= 0 || errno != EEXIST) {
            *created = fd >= 0;
            return fd;
        }
    }
    return ::open(host.c_str(), flags | O_CLOEXEC);
}

// Handles of other processes: a writer that refuses write sharing holds an exclusive lock on the
// file while it is open. The simulated clock cannot wait for another process, so a writer here
// waits inside the open until the other has closed the file (holders within this process get
// the sharing violation from the table, as on Windows).
bool keep_other_writers_out(int fd, std::uint32_t access, std::uint32_t share) {
    if (!(access & generic_write) || (share & file_share_write)) return true;
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

Handle file_open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                 NewFileAccess created_form) {
    const std::string host = host::machine().host_path(path);
    for (const auto& [h, f] : files()) {
        if (f.host_path == host && conflicts(f, access, share)) {
            set_last_error(error_sharing_violation);
            return invalid_handle;
        }
    }
    const int flags = (access & generic_write) ? ((access & generic_read) ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool created = false;
    const int fd = open_host_file(host, flags, disposition, created_form, &created);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        const bool file_missing = e == ENOENT && ::stat(host.substr(0, host.rfind('/')).c_str(), &st) == 0;
        set_last_error(file_missing ? error_file_not_found : windows_error(e));
        return invalid_handle;
    }
    if (!keep_other_writers_out(fd, access, share)) {
        ::close(fd);
        set_last_error(error_sharing_violation);
        return invalid_handle;
    }
    if (created) file_table().created[host] = created_form;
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

std::optional<platform::NewFileAccess> created_file_access(std::string_view windows_path) {
    const auto& created = platform::file_table().created;
    const auto it = created.find(machine().host_path(windows_path));
    if (it == created.end()) return std::nullopt;
    return it->second;
}
}  // namespace dvx::host
