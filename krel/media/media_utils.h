#pragma once

#include <string>

namespace krel::media
{

class media;

// Deletes the files of one media of the media directory: a ".vci" with its
// numbered ".vcd" data files and its ".aci"/".acd" sound, an image-sequence
// folder with its frames, or the one file. True when everything that
// existed went. A name that could reach outside the media directory (path
// separators, "..", or an empty name) is refused and nothing is deleted.
bool delete_media_files(const media& item);

// Whether a media name names one entry inside its directory: not empty, not
// "." or "..", and holding no "/", "\" or "..".
bool is_safe_media_name(const std::string& name);

} // namespace krel::media

namespace krel::string_utils
{
// A copy with every character upper-cased.
std::string to_upper_copy(const std::string& text);
} // namespace krel::string_utils
