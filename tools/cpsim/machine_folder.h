// The machine folder on disk: checked before anything touches it, and written so that nothing
// is lost (a new file, then a rename; a file that did not parse is never written over).
#pragma once
#include <map>
#include <string>

namespace cpsim {

using Settings = std::map<std::string, std::string>;

// Checks the folder and every file cpsim reads in it: "" when usable, else the message naming
// the file and line. A folder that does not exist yet is fine when its parent can take it.
std::string check_machine_folder(const std::string& folder);

// machine.conf: one key=value a line. The pre-boot password is kept in the machine's protected
// form, never in the clear. Both return "" or the reason.
std::string read_settings(const std::string& folder, Settings* settings);
std::string write_settings(const std::string& folder, const Settings& settings);

// Writes text to path through path.new and a rename; "" or the reason.
std::string write_file_atomically(const std::string& path, const std::string& text);

// Removes the machine's files from the folder (only from a folder that holds a machine).
std::string reset_machine_folder(const std::string& folder);

// Copies the machine folder into a new temporary folder; "" when that failed.
std::string copy_to_temporary(const std::string& folder);

}  // namespace cpsim
