#include "krel/media/media_utils.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/media_file_type.h"
#include "krel/media/media_item.h"

#include <cctype>
#include <fstream>

namespace krel::media
{

namespace
{

std::string stem_of(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

// The number of ".vcd" data files the information file announces (1 when
// it says nothing).
int64_t read_vcd_count(const std::string& path)
{
    int64_t count = 1;
    std::ifstream is(path);
    if (!is.is_open())
        return count;
    std::string token;
    while (is >> token && token != "</vcd_count>")
    {
        if (token != "<vcd_count>")
            continue;
        is >> count;
        is >> token;
        report_assertion(token == "</vcd_count>", "token == \"</vcd_count>\"", "krel/media/media_utils", 395);
    }
    return count;
}

// Deletes a file when it exists; false only when it exists and stays.
bool remove_if_present(const std::string& path)
{
    return !file_utils::file_exists(path) || file_utils::remove_file(path);
}

} // namespace

bool is_safe_media_name(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

bool delete_media_files(const media& item)
{
    const std::string& name = item.get_name();
    // The name comes from the project file: it must stay a name inside the
    // media directory, never a way out of it nor the directory itself.
    if (!is_safe_media_name(name))
    {
        log_stream::error() << "delete media files : refused to delete the media named '" << name
                            << "' : the name is empty or leaves its directory";
        return false;
    }
    if (directory_manager::instance()->get_directory(item.get_directory_id()).empty())
    {
        log_stream::error() << "delete media files : the directory of '" << name << "' is not known";
        return false;
    }
    const std::string path = file_utils::to_native_path(item.get_full_path());
    const std::string stem = stem_of(path);
    const int32_t type = get_file_type(item.get_extension());
    if (type == file_type_vci)
    {
        int64_t count = read_vcd_count(path);
        // The count comes from the file; a broken one must not keep the
        // deletion walking through numbers for ever.
        constexpr int64_t max_vcd_count = 1000000;
        if (count > max_vcd_count)
        {
            log_stream::error() << "delete media files : '" << path << "' announces " << count
                                << " data files; only the first " << max_vcd_count << " are looked for";
            count = max_vcd_count;
        }
        if (!file_utils::file_exists(path) || !file_utils::remove_file(path))
            return false;
        bool ok = true;
        for (int64_t i = 0; i < count; ++i)
            ok = remove_if_present(stem + std::to_string(i) + ".vcd") && ok;
        ok = remove_if_present(stem + ".aci") && ok;
        ok = remove_if_present(stem + ".acd") && ok;
        return ok;
    }
    if (type == file_type_image_sequence ||
        (item.has_property(media::file_sequence) && file_utils::directory_exists(path)))
    {
        if (!file_utils::directory_exists(path))
            return true;
        return file_utils::remove_directory_contents(path, true);
    }
    if (file_utils::directory_exists(path))
    {
        log_stream::error() << "delete media files : '" << path << "' is a folder, not the media's file";
        return false;
    }
    return remove_if_present(path);
}

} // namespace krel::media

namespace krel::string_utils
{

std::string to_upper_copy(const std::string& text)
{
    std::string copy = text;
    for (char& c : copy)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return copy;
}

} // namespace krel::string_utils
