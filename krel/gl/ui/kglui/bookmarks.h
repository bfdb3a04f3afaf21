#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::kglui
{

// A folder the operator keeps in the file browser's bookmarks.
struct bookmark
{
    std::string name;
    std::string path;
    int32_t kind = -1;
};

// The bookmarks of every file browser, for the whole run, in the order they
// were added; kept with the toolkit settings. UI thread only.
std::vector<bookmark>& file_dialog_bookmarks();

} // namespace krel::kglui
