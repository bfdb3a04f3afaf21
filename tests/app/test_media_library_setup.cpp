// The media system's set-up: the built-in lists' predicates and columns, the
// icons of the media kinds and the import directories.
#include "app/media_library_setup.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/math/quad.h"
#include "krel/media/media_item.h"
#include "krel/media/media_system.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{

using namespace krel;

class media_library_setup_test : public test::log_capture
{
  protected:
    // An item of the kind (stored in its directory property for the fake
    // media system) lasting `frames` frames, modified `hours_ago` hours ago.
    static media::media item(const std::string& name, int32_t kind, int64_t frames = 100,
                             const std::string& extension = ".mov", double hours_ago = 48)
    {
        media::media m;
        m.set_property(media::media::name, name);
        m.set_property(media::media::directory, uint32_t(kind + 10));
        m.set_property(media::media::extension, extension);
        timing::time duration;
        duration.set_frame_rate(25000);
        duration.set_frame(frames);
        m.set_property(media::media::duration, duration);
        m.set_property(media::media::modification_date, timing::date_time(now_day - hours_ago / 24.0));
        return m;
    }

    media_list_context context()
    {
        media_list_context c;
        c.kind_of = [](const media::media& m) { return int32_t(m.get_directory_id()) - 10; };
        c.entry_kind = [this](const std::string& name)
        {
            const auto found = entries.find(name);
            return found == entries.end() ? -1 : found->second;
        };
        c.preferred_name = [](const std::string& name) { return name + " (converted)"; };
        c.has_converted_version = [this](const media::media& m)
        { return converted.count(m.get_name()) != 0; };
        c.show_uses = [this](const std::string& name) { return show_used.count(name) != 0; };
        c.scene_uses = [this](const std::string& name) { return scene_used.count(name) != 0; };
        c.now = [] { return timing::date_time(now_day); };
        return c;
    }

    static constexpr double now_day = 46000.5;
    std::map<std::string, int32_t> entries;
    std::set<std::string> converted, show_used, scene_used;
};

TEST_F(media_library_setup_test, list_predicates)
{
    entries = {{"clip", 2}, {"still", 2}};
    show_used = {"clip", "photo (converted)"};
    scene_used = {"song"};
    converted = {"photo"};
    const media_list_context c = context();

    const media::media clip = item("clip", 2, 100);
    const media::media still = item("still", 2, 1);    // a one-frame video
    const media::media orphan = item("orphan", 2, 50); // its library entry is not a video
    const media::media photo = item("photo", 1, 1, ".jpg");
    const media::media song = item("song", 3, 100, ".wav");
    const media::media model = item("model", 5, 0, ".obj");
    const media::media cut = item("cut", 9, 0, ".edl");
    const media::media own = item("own", 2, 100, ".vci", 23);

    struct row
    {
        int32_t list;
        std::set<std::string> members;
    };
    const row rows[] = {
        {0, {"clip", "still", "orphan", "photo", "song", "model", "cut", "own"}},
        {1, {"clip", "still", "orphan", "photo", "song", "own"}},
        {2, {"still", "photo"}},
        {3, {"clip"}},
        {5, {"song"}},
        {6, {"model"}},
        {8, {"cut"}},
        {9, {"clip", "photo", "song"}},
        {10, {"still", "orphan", "model", "cut", "own"}},
        {14, {"own"}},
    };
    for (const row& r : rows)
    {
        const media_predicate p = make_media_list_predicate(r.list, c);
        ASSERT_TRUE(p) << r.list;
        std::set<std::string> members;
        for (const media::media* m : {&clip, &still, &orphan, &photo, &song, &model, &cut, &own})
            if (p(*m))
                members.insert(m->get_name());
        EXPECT_EQ(members, r.members) << "list " << r.list;
    }
    EXPECT_FALSE(make_media_list_predicate(4, c));

    // 23 hours back is recent, 25 hours back is not.
    const media_predicate recent = make_media_list_predicate(14, c);
    EXPECT_TRUE(recent(item("a", 2, 10, ".mov", 23)));
    EXPECT_FALSE(recent(item("b", 2, 10, ".mov", 25)));

    // The file-type lists: the own container, convertible files, and those
    // without a converted version.
    const media::media vci = item("v", 2, 10, ".vci");
    const media::media mov = item("m", 2, 10, ".mov");
    const media::media mov_done = item("photo", 2, 10, ".mov");
    EXPECT_TRUE(make_media_list_predicate(11, c)(vci));
    EXPECT_FALSE(make_media_list_predicate(11, c)(mov));
    EXPECT_TRUE(make_media_list_predicate(13, c)(mov));
    EXPECT_TRUE(make_media_list_predicate(12, c)(mov));
    EXPECT_FALSE(make_media_list_predicate(12, c)(mov_done));
}

TEST_F(media_library_setup_test, lists_columns_icons_and_directories)
{
    std::vector<int32_t> ids;
    for (const media_list_setup& list : built_in_media_lists())
        ids.push_back(list.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(built_in_media_lists()[2].name, "Image");
    EXPECT_EQ(built_in_media_lists()[2].columns, (std::vector<int32_t>{6, 10}));
    EXPECT_EQ(built_in_media_lists()[0].columns, (std::vector<int32_t>{6, 8, 9, 10, 11, 13, 12, 15, 16}));

    // Icons from a skin folder without "audio.png".
    const std::filesystem::path skin =
        std::filesystem::temp_directory_path() / ("velkran_skin_" + std::to_string(::getpid()));
    std::filesystem::create_directories(skin);
    picture_rgba8 red(8, 4);
    for (int32_t i = 0; i < 8 * 4; ++i)
    {
        uint8_t* p = red.get_data() + i * 4;
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 10;
    }
    for (int32_t kind : {-1, 1, 2, 5, 6, 7})
        ASSERT_TRUE(picture_io::save_png((skin / media_icon_file(kind)).string(), red));
    const std::map<int32_t, picture_rgb8> icons = load_media_icons(skin.string());
    std::filesystem::remove_all(skin);
    ASSERT_EQ(icons.size(), 8u);
    for (const auto& [kind, icon] : icons)
    {
        ASSERT_EQ(icon.get_width(), 64) << kind;
        ASSERT_EQ(icon.get_height(), 64) << kind;
        const uint8_t* p = icon.get_data();
        if (kind == 3)
            EXPECT_EQ(std::count(p, p + 64 * 64 * 3, uint8_t(0)), 64 * 64 * 3);
        else
            EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0})) << kind;
    }

    const media_import_directories d = make_media_import_directories();
    EXPECT_EQ(d.base, 5);
    EXPECT_EQ(d.temporary, 11);
    EXPECT_EQ(d.by_kind,
              (std::map<int32_t, int32_t>{{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 9}, {7, 10}, {9, 16}}));
}

TEST_F(media_library_setup_test, the_media_system_gets_its_lists_icons_directories_and_scene_hooks)
{
    media::media_system system;
    media::media_library& library = system.get_library();
    // Kinds as the items themselves report them: a one-frame movie is a picture.
    library.add_media(item("clip", 0, 100, ".mov"));
    library.add_media(item("still", 0, 1, ".mov"));
    library.add_media(item("song", 0, 100, ".wav"));
    library.add_media(item("model", 0, 1, ".obj"));
    library.add_media_use("still");
    // A leftover import folder in the record is replaced.
    media::media_system_preferences old = system.get_system_preferences();
    old.import_base_directory = 3;
    old.prefered_import_directory[8] = 4;
    system.set_system_preferences(old);

    const std::filesystem::path skin =
        std::filesystem::temp_directory_path() / ("velkran_media_skin_" + std::to_string(::getpid()));
    std::filesystem::create_directories(skin);
    picture_rgba8 green(4, 4);
    for (int32_t i = 0; i < 16; ++i)
    {
        uint8_t* p = green.get_data() + i * 4;
        p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;
    }
    ASSERT_TRUE(picture_io::save_png((skin / "movie.png").string(), green));
    std::vector<int32_t> asked_quads;
    media_system_hosts hosts;
    hosts.skin_folder = skin.string();
    hosts.scene_object_ids = [] { return std::vector<int32_t>{4, 9}; };
    hosts.scene_object_quad = [&](int32_t id)
    {
        asked_quads.push_back(id);
        return math::quad();
    };
    init_media_system(system, hosts);
    std::filesystem::remove_all(skin);

    // "All Playback Media" is current and filled; the others follow their rules.
    EXPECT_EQ(library.get_selected_playlist(), 1);
    for (const media_list_setup& list : built_in_media_lists())
        library.rebuild_system_playlist(list.id);
    const std::map<int32_t, std::set<std::string>> members = {
        {1, {"clip", "still", "song"}}, {2, {"still"}}, {3, {"clip"}}, {5, {"song"}},
        {9, {"still"}}, {10, {"clip", "song", "model"}}};
    for (const auto& [id, names] : members)
    {
        std::set<std::string> lower;
        for (const std::string& name : library.get_playlist_names(id))
            lower.insert(name);
        EXPECT_EQ(lower, names) << id;
    }
    const auto& columns = system.get_view().get_detail_view().visible_columns;
    EXPECT_EQ(columns.at(5), (std::set<int32_t>{8, 11, 12}));
    EXPECT_EQ(columns.at(6), (std::set<int32_t>{15, 16}));
    EXPECT_EQ(system.get_view().get_view_preferences().user_playlists_prefered_order,
              (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14}));

    // Icons: the movie's from the skin, the missing audio icon black.
    const picture_rgb8 movie = library.get_thumbnail_picture("clip");
    const picture_rgb8 audio = library.get_thumbnail_picture("song");
    ASSERT_EQ(movie.get_width(), 64);
    ASSERT_EQ(audio.get_width(), 64);
    EXPECT_EQ(movie.get_data()[1], 200);
    EXPECT_EQ(std::count(audio.get_data(), audio.get_data() + 64 * 64 * 3, uint8_t(0)), 64 * 64 * 3);

    const media::media_system_preferences p = system.get_system_preferences();
    EXPECT_EQ(p.import_base_directory, 5u);
    EXPECT_EQ(p.tmp_directory, 11u);
    EXPECT_EQ(p.prefered_import_directory,
              (std::map<int32_t, uint32_t>{{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 9}, {7, 10}, {9, 16}}));

    // The scene hooks: empty names without a scene, quads only for its ids.
    const media::media_system_callbacks callbacks = system.get_callbacks();
    EXPECT_TRUE(callbacks.get_object_names().empty());
    EXPECT_EQ(callbacks.get_object_ids(), (std::vector<int32_t>{4, 9}));
    callbacks.get_object_quad(-1);
    callbacks.get_object_quad(5);
    callbacks.get_object_quad(9);
    EXPECT_EQ(asked_quads, (std::vector<int32_t>{9}));
}

TEST_F(media_library_setup_test, the_views_settings_button_opens_the_media_page_of_the_settings_window)
{
    media::media_system system;
    init_media_system(system, {});
    kglui::kglui_interface::destroy_instance();
    kglui::kglui_interface* ui = kglui::kglui_interface::instance();
    std::vector<kglui::event> received;
    ui->set_event_handler([&received](kglui::event& e) { received.push_back(e); });

    // Without the window nothing is shown, and the page's action still runs.
    system.get_view().open_settings();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, 10003414);
    EXPECT_EQ(received[0].c_id, 4);
    EXPECT_EQ(received[0].i, 4);

    auto* settings = new kglui::tab_widget("Settings", 10003078, false, true, false, {0, 0}, false);
    ui->add_top_container(settings);
    for (int32_t page : {278, 326, 344})
        settings->add_tab(new kglui::widget("page", page, true, true, false, {0, 0}));
    auto* modules = new kglui::list("Modules", 10003414, true, false, false, {0, 0});
    for (int32_t row = 0; row < 6; ++row)
        modules->insert_item(new kglui::list_item("module " + std::to_string(row), row), row, 0);
    settings->get_tab_page(0)->add_item(modules);
    ui->add_top_container(new kglui::widget("other", 77, true, true, false, {0, 0}));

    system.get_view().open_settings();
    EXPECT_TRUE(settings->is_visible());
    EXPECT_EQ(ui->get_top_container(), settings);
    EXPECT_EQ(settings->get_current_tab(), 1);
    EXPECT_EQ(modules->get_selected_indices(), (std::vector<int32_t>{4}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].id, 10003414);
    kglui::kglui_interface::destroy_instance();
}

} // namespace
