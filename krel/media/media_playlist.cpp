#include "krel/media/media_playlist.h"

#include "krel/media/media_item.h"
#include "krel/media/media_library.h"
#include "krel/media/media_xml.h"
#include "krel/string_utils.h"
#include "krel/timing/clock.h"

#include <istream>
#include <ostream>

namespace krel::media
{

namespace
{
constexpr const char* source_file = "krel/media/media_playlist_impl";
}

media_playlist::media_playlist(media_library* owner)
    : library(owner), creation_time(timing::get_precise_time_ms())
{
}

bool media_playlist::add_media(const std::string& media_name)
{
    if (media_name.empty())
        return false;
    return media_names.insert(string_utils::to_lower(media_name)).second;
}

bool media_playlist::remove_media(const std::string& media_name)
{
    return media_names.erase(string_utils::to_lower(media_name)) != 0;
}

bool media_playlist::contains(const std::string& media_name, bool by_base) const
{
    if (by_base)
        return !find_media_by_base(media_name).empty();
    return media_names.count(string_utils::to_lower(media_name)) != 0;
}

std::string media_playlist::find_media_by_base(const std::string& media_name) const
{
    std::string base = string_utils::to_lower(media_name);
    if (library)
        base = library->strip_version_suffix(base);
    const auto it = media_names.lower_bound(base);
    if (it != media_names.end() && it->compare(0, base.size(), base) == 0)
        return *it;
    return {};
}

std::vector<media> media_playlist::get_medias() const
{
    std::vector<media> items;
    if (!library)
        return items;
    for (const std::string& held : media_names)
    {
        media item = library->get_media(held);
        if (!library->has_media(held))
            item.set_property<std::string>(media::name, held);
        items.push_back(item);
    }
    return items;
}

void media_playlist::write(std::ostream& os) const
{
    os << "<media_playlist>\n";
    os << "<playlist_id>\n" << id << "\n</playlist_id>\n";
    os << "<playlist_name>\n" << name << "\n</playlist_name>\n";
    os << "<playlist_creation_time>\n" << creation_time << "\n</playlist_creation_time>\n";
    for (const std::string& held : media_names)
        os << "<media_name>\n" << held << "\n</media_name>\n";
    os << "\n</media_playlist>\n";
}

void media_playlist::read(std::istream& is)
{
    if (!xml::enter(is, "<media_playlist>"))
        return;
    std::string token = "<media_playlist>";
    while (!is.fail() && token != "</media_playlist>")
    {
        is >> token;
        if (token == "<playlist_id>")
        {
            is >> id;
            xml::check_close(is, "</playlist_id>", source_file, __LINE__);
        }
        else if (token == "<playlist_name>")
        {
            const std::string text = string_utils::read_until_close_tag(is, "</playlist_name>");
            if (!text.empty())
                name = text;
        }
        else if (token == "<playlist_creation_time>")
        {
            is >> creation_time;
            xml::check_close(is, "</playlist_creation_time>", source_file, __LINE__);
        }
        else if (token == "<media_name>")
        {
            const std::string text = string_utils::read_until_close_tag(is, "</media_name>");
            if (!text.empty())
                media_names.insert(string_utils::to_lower(text));
        }
    }
    report_assertion(token == "</media_playlist>", "token == \"</media_playlist>\"", source_file, __LINE__);
}

bool playlist_less_by_creation_time(const media_playlist& a, const media_playlist& b)
{
    return a.creation_time < b.creation_time;
}

bool playlist_less_by_name(const media_playlist& a, const media_playlist& b)
{
    return string_less(string_utils::to_lower(a.name), string_utils::to_lower(b.name));
}

} // namespace krel::media
