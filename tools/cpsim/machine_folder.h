// The machine folder on disk: checked before anything touches it, and written so that nothing
// is lost (a new file, then a rename; a file that did not parse is never written over).
#pragma once
#include <map>
#include <string>

namespace cpsim {

using Settings = std::map<std::string, std::string>;

// Checks the folder and every file cpsim reads in it: "" when usable, else the message naming
// the file and line. It only reads: a folder that cannot be written can still be read (status,
// the dry run), and a folder that does not exist yet holds nothing wrong.
std::string check_machine_folder(const std::string& folder);
// For a run that writes: whether files can be made in the folder (and its c), or, where it does
// not exist yet, in the parent it will be made in. "" or the reason.
std::string check_machine_folder_writable(const std::string& folder);

// machine.conf: one key=value a line. The pre-boot password is kept in the machine's protected
// form, never in the clear. Both return "" or the reason.
std::string read_settings(const std::string& folder, Settings* settings);
std::string write_settings(const std::string& folder, const Settings& settings);

// Writes text to path through a new file of this process's own (path.new-PID) and a rename; ""
// or the reason.
std::string write_file_atomically(const std::string& path, const std::string& text);

// Removes the machine's files from the folder (only from a folder that holds a machine).
std::string reset_machine_folder(const std::string& folder);

// Copies the machine folder into a new temporary folder, symbolic links as links; "" when that
// failed.
std::string copy_to_temporary(const std::string& folder);

}  // namespace cpsim
