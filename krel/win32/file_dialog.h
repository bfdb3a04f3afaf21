#pragma once

#include <string>
#include <vector>

namespace krel::win32
{

// One entry of an open dialog's type list: "Text files (*.txt)" and "*.txt".
struct file_filter
{
    std::string name;
    std::string pattern;
};

// Asks the local user for an existing file in the desktop's own dialog
// (zenity, else kdialog), starting in `start_directory`. False when the user
// cancels or no dialog program is installed (logged).
bool get_open_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen);
// The same for a file to write: the dialog asks before an existing file is
// replaced.
bool get_save_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen);

} // namespace krel::win32
