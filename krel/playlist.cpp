#include "krel/playlist.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/xml_utils.h"

#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

namespace krel
{
namespace
{
const char* const source = "krel/playlist.cpp";

// A list of playlists read from one JSON key: a wrong element type empties the
// whole list and is reported like any other bad member.
template <typename Fill> void read_json_list(const nlohmann::json& json, const std::string& key, Fill fill)
{
    try
    {
        if (!json.is_object())
            (void)json.at(key);
        const auto it = json.find(key);
        if (it == json.end())
            return;
        fill(*it);
    }
    catch (const std::exception& e)
    {
        report_assertion(false, "false", source, __LINE__,
                         "Exception caught while getting value for key '" + key + "' " + e.what());
        fill(nlohmann::json::array());
    }
}

void write_close_line(std::ostream& os, const char* tag)
{
    os << "</" << tag << ">\n";
}
} // namespace

void playlist_item::from_json(const nlohmann::json& json)
{
    read_member(json, "name", name);
    read_int(json, "id", id);
}

void playlist_item::to_json(nlohmann::json& json) const
{
    json["name"] = name;
    json["id"] = id;
}

void playlist::from_json(const nlohmann::json& json)
{
    read_member(json, "name", name);
    read_int(json, "id", id);
    read_json_list(json, "cueIds",
                   [this](const nlohmann::json& list)
                   {
                       std::vector<playlist_item> read;
                       for (const auto& element : list)
                           read.emplace_back(element.get<std::string>(), -1);
                       items = std::move(read);
                   });
}

void playlist::to_json(nlohmann::json& json) const
{
    json["name"] = name;
    json["id"] = id;
    nlohmann::json list = nlohmann::json::array();
    for (const playlist_item& item : items)
    {
        nlohmann::json one;
        item.to_json(one);
        list.push_back(std::move(one));
    }
    json["cueIds"] = std::move(list);
}

void playlist::write(std::ostream& os) const
{
    xml_writer writer(os);
    os << "<media_playlist>\n";
    writer.write_tag("id", id);
    writer.write_text_tag("name", name);
    for (const playlist_item& item : items)
    {
        os << "<media_playlist_item_param>\n";
        writer.write_text_tag("media_playlist_item_name", item.name);
        writer.write_tag("media_playlist_item_id", item.id);
        writer.write_tag("media_playlist_item_valid", item.valid ? 1 : 0);
        write_close_line(os, "media_playlist_item_param");
    }
    write_close_line(os, "media_playlist");
}

void playlist::read(std::istream& is)
{
    std::vector<playlist_item> read_items;
    xml_reader reader(is);
    reader.read_element("media_playlist",
                        [&]
                        {
                            reader.add_checked_int_handler("id", id);
                            reader.add_value_handler("name", name);
                            reader.add_handler(
                                "media_playlist_item_param",
                                [&]
                                {
                                    playlist_item item;
                                    xml_reader fields(is);
                                    fields.add_value_handler("media_playlist_item_name", item.name);
                                    fields.add_checked_int_handler("media_playlist_item_id", item.id);
                                    fields.add_bool_handler("media_playlist_item_valid", item.valid);
                                    fields.read_pending();
                                    read_items.push_back(std::move(item));
                                });
                        });
    items = std::move(read_items);
}

playlist_interface::playlist_interface()
{
    predefined_cue_playlists.emplace_back(500, "All", false);
    predefined_cue_playlists.emplace_back(501, "Recently Added", false);
    predefined_cue_playlists.emplace_back(502, "Used", false);
    predefined_cue_playlists.emplace_back(503, "Unused", false);
}

void playlist_interface::from_json(const nlohmann::json& json)
{
    const auto fill_into = [](std::vector<playlist>& target)
    {
        return [&target](const nlohmann::json& list)
        {
            std::vector<playlist> read;
            for (const auto& element : list)
            {
                playlist one(-1, "playlist", true);
                one.from_json(element);
                read.push_back(std::move(one));
            }
            target = std::move(read);
        };
    };
    read_json_list(json, "cuePlaylists", fill_into(cue_playlists));
    read_json_list(json, "predefinedCuePlaylists", fill_into(predefined_cue_playlists));
}

void playlist_interface::to_json(nlohmann::json& json) const
{
    const auto list_of = [](const std::vector<playlist>& source)
    {
        nlohmann::json list = nlohmann::json::array();
        for (const playlist& one : source)
        {
            nlohmann::json element;
            one.to_json(element);
            list.push_back(std::move(element));
        }
        return list;
    };
    json["cuePlaylists"] = list_of(cue_playlists);
    json["predefinedCuePlaylists"] = list_of(predefined_cue_playlists);
}

int32_t playlist_interface::take_playlist_id()
{
    // A counter at the top of the range would overflow: no more ids then.
    if (next_playlist_id == std::numeric_limits<int32_t>::max())
    {
        log_stream::warning() << "Cue Editor: no playlist id is left.";
        return -1;
    }
    return next_playlist_id++;
}

playlist* playlist_interface::create_playlist(const std::string& name)
{
    const int32_t id = take_playlist_id();
    if (id < 0 || cue_playlists.size() >= size_t(max_user_playlists))
        return nullptr;
    cue_playlists.emplace_back(id, name.empty() ? "Playlist " + std::to_string(id) : name, true);
    return &cue_playlists.back();
}

playlist* playlist_interface::duplicate_playlist(const playlist& source)
{
    const int32_t id = take_playlist_id();
    if (id < 0 || cue_playlists.size() >= size_t(max_user_playlists))
        return nullptr;
    playlist copy = source;
    copy.id = id;
    copy.name = "Copy of " + source.name;
    cue_playlists.push_back(std::move(copy));
    return &cue_playlists.back();
}

playlist* playlist_interface::add_predefined_playlist(const std::string& name, int32_t id)
{
    if (id <= 503)
        return nullptr;
    predefined_cue_playlists.emplace_back(id, name, false);
    return &predefined_cue_playlists.back();
}

void playlist_interface::delete_playlist(int32_t id)
{
    for (size_t p = 0; p < cue_playlists.size(); ++p)
    {
        if (cue_playlists[p].id != id)
            continue;
        cue_playlists.erase(cue_playlists.begin() + static_cast<std::ptrdiff_t>(p));
        if (current_playlist < predefined_base)
        {
            if (current_playlist > static_cast<int32_t>(p))
                --current_playlist;
            const int32_t count = static_cast<int32_t>(cue_playlists.size());
            if (current_playlist >= count)
                current_playlist = count - 1;
            if (current_playlist < 0)
                current_playlist = predefined_base;
        }
        return;
    }
}

void playlist_interface::delete_current_playlist()
{
    if (current_playlist < 0 || current_playlist >= static_cast<int32_t>(cue_playlists.size()))
        return;
    cue_playlists.erase(cue_playlists.begin() + current_playlist);
    const int32_t count = static_cast<int32_t>(cue_playlists.size());
    if (current_playlist >= count)
        current_playlist = count - 1;
    if (current_playlist < 0)
        current_playlist = predefined_base;
}

void playlist_interface::select_playlist(int32_t id)
{
    for (size_t p = 0; p < cue_playlists.size(); ++p)
        if (cue_playlists[p].id == id)
        {
            current_playlist = static_cast<int32_t>(p);
            return;
        }
}

playlist* playlist_interface::find_playlist(const std::string& name)
{
    for (playlist& one : cue_playlists)
        if (one.name == name)
            return &one;
    for (playlist& one : predefined_cue_playlists)
        if (one.name == name)
            return &one;
    return nullptr;
}

playlist* playlist_interface::get_current_playlist()
{
    return get_playlist(current_playlist);
}

playlist* playlist_interface::get_playlist(int32_t code)
{
    if (code >= 0 && code < static_cast<int32_t>(cue_playlists.size()))
        return &cue_playlists[size_t(code)];
    const int64_t k = int64_t(code) - predefined_base;
    if (k >= 0 && k < static_cast<int64_t>(predefined_cue_playlists.size()))
        return &predefined_cue_playlists[size_t(k)];
    return nullptr;
}

playlist* playlist_interface::find_user_playlist(int32_t id)
{
    for (playlist& one : cue_playlists)
        if (one.id == id)
            return &one;
    return nullptr;
}

void playlist_interface::clear_user_playlists()
{
    cue_playlists.clear();
    current_playlist = predefined_base;
}

std::ostream& operator<<(std::ostream& os, const playlist_interface& playlists)
{
    os << "<media_playlist_interface>\n";
    os << "<current_playlist>\n" << playlists.current_playlist << "\n</current_playlist>\n";
    os << "<next_playlist_id>\n" << playlists.next_playlist_id << "\n</next_playlist_id>\n";
    for (const playlist& one : playlists.cue_playlists)
    {
        os << "<media_playlist_interface_item>\n";
        one.write(os);
        os << "\n</media_playlist_interface_item>\n";
    }
    os << "</media_playlist_interface>\n";
    return os;
}

std::istream& operator>>(std::istream& is, playlist_interface& playlists)
{
    const std::streampos start = is.tellg();
    std::string token;
    is >> token;
    if (token != "<media_playlist_interface>")
    {
        is.clear();
        if (start != std::streampos(-1))
            is.seekg(start);
        return is;
    }
    playlists.clear_user_playlists();
    while (is && token != "</media_playlist_interface>")
    {
        if (!(is >> token))
            break;
        if (token == "<current_playlist>")
        {
            is >> playlists.current_playlist >> token;
            KREL_ASSERT(token == "</current_playlist>");
        }
        else if (token == "<next_playlist_id>")
        {
            int64_t next = 0;
            is >> next >> token;
            KREL_ASSERT(token == "</next_playlist_id>");
            // The counter must leave room for the next increment.
            if (next >= 1 && next < std::numeric_limits<int32_t>::max())
                playlists.next_playlist_id = static_cast<int32_t>(next);
            else if (is)
                log_stream::warning()
                    << "Cue Editor: playlist id counter " << next << " is out of range and was not taken.";
        }
        else if (token == "<media_playlist_interface_item>")
        {
            playlist one(-1, "playlist", true);
            one.read(is);
            if (one.id == -1 && playlists.next_playlist_id < std::numeric_limits<int32_t>::max())
                one.id = playlists.next_playlist_id++;
            is >> token;
            if (playlists.cue_playlists.size() < size_t(playlist_interface::max_user_playlists))
                playlists.cue_playlists.push_back(std::move(one));
            KREL_ASSERT(token == "</media_playlist_interface_item>");
        }
    }
    KREL_ASSERT(token == "</media_playlist_interface>");
    return is;
}

} // namespace krel
