// The header block that opens each process's share of the log: what module wrote the lines,
// its version, and which process and thread. Afterwards every line carries the process id.
#include <string>

#include "diag/error_text.h"
#include "diag/log.h"
#include "diag/log_internal.h"
#include "platform/process.h"

namespace dvx::diag::detail {

namespace {

constexpr const char* stars = "******************************************************************************";
constexpr std::uint32_t fixed_version_signature = 0xFEEF04BD;
constexpr int product_name_index = 6;

// The header's lines, gathered so that they reach the file in one write: lines of other
// processes never fall between them.
class HeaderBlock {
public:
    template <class... Args>
    void add(const char* format, const Args&... args) {
        char text[log_text_size];
        format_to(text, sizeof text, format, args...);
        const std::size_t room = sizeof bytes_ - size_;
        if (room < 3) return;
        size_ += compose_line(text, true, bytes_ + size_, room < log_text_size ? room : log_text_size);
    }
    void write() const { append_to_log(bytes_, size_); }

private:
    char bytes_[2 * log_text_size] = {};  // a header is well under 1 KB: path and name are short
    std::size_t size_ = 0;
};

}  // namespace

void ensure_header() {
    LogState& st = log_state();
    // Taken first, by one thread only, so that the header's own lines do not start another.
    if (st.header_written.exchange(true)) return;

    char module_path[log_path_size];
    format_to(module_path, sizeof module_path, "%s", platform::module_file_name(st.module));
    char product[256];
    read_version_string(product, sizeof product, module_path, product_name_index);
    const std::uint32_t process_id = platform::current_process_id();

    HeaderBlock block;
    block.add("");
    block.add("%s", stars);
    block.add("Application Name     : %s", product);
    block.add("Application Full Name: %s", module_path);
    platform::FixedVersion v{};
    if (platform::read_fixed_version(module_path, &v) && v.signature == fixed_version_signature)
        block.add("Version              : %d.%d.%d.%d", v.file_version_ms >> 16, v.file_version_ms & 0xFFFF,
                  v.file_version_ls >> 16, v.file_version_ls & 0xFFFF);
    block.add("ProcessId            : %lu", process_id);
    block.add("ThreadId             : %lu", platform::current_thread_id());
    block.add("%s", stars);
    block.write();
    format_to(st.prefix, sizeof st.prefix, " P:%lu ", process_id);
    st.prefix_ready.store(true, std::memory_order_release);
}

}  // namespace dvx::diag::detail
