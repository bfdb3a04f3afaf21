#include "app/media_library_setup.h"

#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/math/quad.h"
#include "krel/media/media_file_type.h"
#include "krel/media/media_item.h"
#include "krel/media/media_system.h"

#include <algorithm>

#include <cstring>
#include <filesystem>

namespace krel
{
namespace
{

constexpr int32_t system_video_container = 1;

bool is_kind(const media_list_context& context, const media::media& item,
             std::initializer_list<int32_t> kinds)
{
    const int32_t kind = context.kind_of ? context.kind_of(item) : -1;
    for (int32_t k : kinds)
        if (k == kind)
            return true;
    return false;
}

int64_t duration_frames(const media::media& item)
{
    return item.get_time_property(media::media::duration).get_frame();
}

} // namespace

const std::vector<media_list_setup>& built_in_media_lists()
{
    static const std::vector<media_list_setup> lists = {
        {0, "All Media", {6, 8, 9, 10, 11, 13, 12, 15, 16}},
        {1, "All Playback Media", {6, 8, 9, 10, 11, 13, 12}},
        {2, "Image", {6, 10}},
        {3, "Video", {6, 8, 9, 10, 11, 13, 12}},
        {5, "Audio", {8, 11, 12}},
        {6, "3D Object", {15, 16}},
        {8, "Data", {}},
        {9, "Used", {}},
        {10, "Unused", {}},
        {11, "Converted", {}},
        {12, "Not converted", {}},
        {13, "Originals", {}},
        {14, "Recently Added", {}},
    };
    return lists;
}

media_predicate make_media_list_predicate(int32_t list_id, const media_list_context& c)
{
    switch (list_id)
    {
    case 0:
        return [](const media::media&) { return true; };
    case 1:
        return [c](const media::media& item) { return is_kind(c, item, {1, 2, 3, 4}); };
    case 2:
        return [c](const media::media& item)
        { return is_kind(c, item, {1}) || (is_kind(c, item, {2}) && duration_frames(item) == 1); };
    case 3:
        return [c](const media::media& item)
        {
            return is_kind(c, item, {2}) && duration_frames(item) > 1 && c.entry_kind &&
                   c.entry_kind(item.get_name()) == 2;
        };
    case 5:
        return [c](const media::media& item) { return is_kind(c, item, {3}); };
    case 6:
        return [c](const media::media& item) { return is_kind(c, item, {5}); };
    case 8:
        return [c](const media::media& item) { return is_kind(c, item, {9}); };
    case 9:
    case 10:
    {
        const media_predicate used = [c](const media::media& item)
        {
            const std::string& name = item.get_name();
            const std::string extension = item.get_string_property(media::media::extension);
            const std::string entry = media::is_convertible_file_type(extension) && c.preferred_name
                                          ? c.preferred_name(name)
                                          : name;
            return (c.show_uses && (c.show_uses(name) || c.show_uses(entry))) ||
                   (c.scene_uses && c.scene_uses(name));
        };
        if (list_id == 9)
            return used;
        return [used](const media::media& item) { return !used(item); };
    }
    case 11:
        return [](const media::media& item) {
            return media::get_file_type(item.get_string_property(media::media::extension)) ==
                   system_video_container;
        };
    case 12:
        return [c](const media::media& item)
        {
            return media::is_convertible_file_type(item.get_string_property(media::media::extension)) &&
                   !(c.has_converted_version && c.has_converted_version(item));
        };
    case 13:
        return [](const media::media& item)
        { return media::is_convertible_file_type(item.get_string_property(media::media::extension)); };
    case 14:
        return [c](const media::media& item)
        {
            const timing::date_time now = c.now ? c.now() : timing::date_time(timing::date_time::now_t{});
            return item.get_date_property(media::media::modification_date) > now.previous_day();
        };
    default:
        return {};
    }
}

std::string media_icon_file(int32_t kind)
{
    switch (kind)
    {
    case -1:
        return "not_valid.png";
    case 1:
        return "image.png";
    case 2:
        return "movie.png";
    case 3:
        return "audio.png";
    case 4:
        return "movie.png";
    case 5:
        return "3d.png";
    case 6:
        return "fx.png";
    case 7:
        return "plugin.png";
    default:
        return {};
    }
}

picture_rgb8 load_media_icon(const std::string& path)
{
    picture_rgb8 icon;
    picture_rgba8 loaded;
    if (picture_io::load_png(path, loaded, false) && loaded.has_data() && loaded.get_width() > 0)
    {
        picture_rgb8 rgb;
        rgba_to_rgb(loaded, rgb);
        rgb.resize(media_icon_size, media_icon_size);
        if (rgb.has_data() && rgb.get_width() == media_icon_size)
            return rgb;
    }
    icon.reset(media_icon_size, media_icon_size);
    std::memset(icon.get_data(), 0, size_t(media_icon_size) * media_icon_size * 3);
    return icon;
}

std::map<int32_t, picture_rgb8> load_media_icons(const std::string& skin_folder)
{
    std::map<int32_t, picture_rgb8> icons;
    for (int32_t kind : {-1, 1, 2, 3, 4, 5, 6, 7})
        icons[kind] = load_media_icon((std::filesystem::path(skin_folder) / media_icon_file(kind)).string());
    return icons;
}

media_import_directories make_media_import_directories()
{
    media_import_directories d;
    d.by_kind = {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 9}, {7, 10}, {9, 16}};
    return d;
}

media_list_context make_media_list_context(media::media_library& library,
                                           std::function<bool(const std::string& name)> scene_uses)
{
    media_list_context c;
    c.kind_of = [](const media::media& item) { return item.get_media_kind(); };
    c.entry_kind = [&library](const std::string& name)
    { return library.has_media(name) ? library.get_media(name).get_media_kind() : -1; };
    c.preferred_name = [&library](const std::string& name)
    {
        const std::string preferred = library.get_preferred_version(name, false);
        return preferred.empty() ? name : preferred;
    };
    c.has_converted_version = [&library](const media::media& item) { return library.has_converted_media(item); };
    c.show_uses = [&library](const std::string& name) { return library.get_media_use_count(name) > 0; };
    c.scene_uses = std::move(scene_uses);
    return c;
}

void set_media_import_directories(media::media_system& system)
{
    const media_import_directories d = make_media_import_directories();
    media::media_system_preferences preferences = system.get_system_preferences();
    preferences.import_base_directory = uint32_t(d.base);
    preferences.prefered_import_directory.clear();
    for (const auto& [kind, directory] : d.by_kind)
        preferences.prefered_import_directory[kind] = uint32_t(directory);
    preferences.tmp_directory = uint32_t(d.temporary);
    system.set_system_preferences(preferences);
}

void open_media_settings(kglui::kglui_interface& ui)
{
    constexpr int32_t settings_window = 10003078;
    constexpr int32_t media_tab = 326;
    constexpr int32_t modules_list = 10003414;
    constexpr int32_t media_entry = 4;
    if (auto* window = dynamic_cast<kglui::tab_widget*>(ui.find_item_by_id(settings_window, kglui::item_type::tab_widget)))
    {
        window->set_visible(true);
        ui.set_foreground_container(window);
        for (int32_t index = 0; index < window->get_tab_count(); ++index)
            if (kglui::container* page = window->get_tab_page(index); page != nullptr && page->get_id() == media_tab)
                window->set_current_tab(index);
    }
    if (auto* list = dynamic_cast<kglui::list*>(ui.find_item_by_id(modules_list, kglui::item_type::list)))
        list->set_selected_index(media_entry);
    // The list's selection event: the entry travels as the caller id, the
    // value as the integer.
    kglui::event selection(2, modules_list);
    selection.et = 13;
    selection.i = media_entry;
    selection.c_id = media_entry;
    ui.handle_event(selection);
}

void init_media_system(media::media_system& system, const media_system_hosts& hosts)
{
    media::media_system_callbacks callbacks = system.get_callbacks();
    callbacks.set_get_object_names(
        [names = hosts.scene_object_names]
        { return names ? names() : std::vector<std::string>(); });
    callbacks.set_get_object_ids([ids = hosts.scene_object_ids]
                                 { return ids ? ids() : std::vector<int32_t>(); });
    callbacks.set_get_object_quad(
        [ids = hosts.scene_object_ids, quad = hosts.scene_object_quad](int32_t id)
        {
            if (id < 0 || !quad || !ids)
                return math::quad();
            const std::vector<int32_t> known = ids();
            return std::find(known.begin(), known.end(), id) != known.end() ? quad(id) : math::quad();
        });
    system.set_callbacks(callbacks);

    set_media_import_directories(system);
    media::media_library& library = system.get_library();
    library.set_media_directory(directory_manager::instance()->get_directory(7));
    for (const auto& [kind, icon] : load_media_icons(hosts.skin_folder))
        library.set_default_thumbnail(kind, icon);

    const media_list_context context = make_media_list_context(library, hosts.scene_uses);
    auto& columns = system.get_view().get_detail_view().visible_columns;
    for (const media_list_setup& list : built_in_media_lists())
    {
        library.register_system_playlist(list.id, make_media_list_predicate(list.id, context));
        columns[list.id].insert(list.columns.begin(), list.columns.end());
    }
    library.select_playlist(1);

    media::media_view_preferences view = system.get_view().get_view_preferences();
    view.user_playlists_prefered_order.clear();
    for (const media_list_setup& list : built_in_media_lists())
        view.user_playlists_prefered_order.push_back(list.id);
    system.get_view().set_view_preferences(view);
    system.get_view().set_open_settings([] { open_media_settings(*kglui::kglui_interface::instance()); });
}

} // namespace krel
