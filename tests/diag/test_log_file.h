// Test helpers: the log file of the simulated machine, read back line by line.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/machine.h"

namespace dvx::logtest {

inline constexpr const char* default_log = "c:\\RirudEzu.txt";
inline constexpr const char* stamp = "12/04/26 22:47:32";  // the simulated machine's start time

inline bool host_file_exists(const std::string& windows_path) {
    return std::ifstream(host::machine().host_path(windows_path)).good();
}

inline std::string read_host_file(const std::string& windows_path = default_log) {
    std::ifstream in(host::machine().host_path(windows_path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of the log without their CR LF; a text after the last CR LF is a line too.
inline std::vector<std::string> log_lines(const std::string& windows_path = default_log) {
    const std::string text = read_host_file(windows_path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A line as the log writes it after the header: stamp, process prefix, text.
inline std::string process_line(const std::string& text, unsigned pid = 4242) {
    return std::string(stamp) + "  P:" + std::to_string(pid) + "  " + text;
}

}  // namespace dvx::logtest
