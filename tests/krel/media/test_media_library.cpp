// The media library: items by case-insensitive name, originals and their
// converted files, use counts, busy names and their signals, thumbnails
// with their fallbacks, the lock order, playlists and preferred media.
#include "krel/media/media_file_type.h"
#include "krel/media/media_library.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace krel::media
{
namespace
{

media item_named(const std::string& name, int32_t seconds = 0)
{
    media m;
    m.set_property<std::string>(media::name, name);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        m.set_property<std::string>(media::extension, name.substr(dot));
    if (seconds > 0)
        m.set_property(media::duration, timing::time(seconds * 1e6));
    return m;
}

picture_rgb8 solid(int32_t w, int32_t h, uint8_t v)
{
    picture_rgb8 p(w, h);
    std::fill_n(p.get_data(), size_t(p.get_data_size()), v);
    return p;
}

// The host's registrations of the system playlists it needs here.
void register_rules(media_library& library)
{
    library.register_system_playlist(0, [](const media&) { return true; });
    library.register_system_playlist(11, [](const media& m)
                                     { return get_file_type(m.get_extension()) == file_type_vci; });
    library.register_system_playlist(
        12, [&library](const media& m)
        { return is_convertible_file_type(m.get_extension()) && !library.has_converted_media(m); });
}

class media_library_test : public test::log_capture
{
  protected:
    media_library library;
};

TEST_F(media_library_test, names_are_case_insensitive_and_keep_their_spelling)
{
    int changes = 0;
    const auto token = library.medias_changed.connect([&] { ++changes; });
    library.add_media(item_named("clip.mov"));
    library.add_media(media()); // no name: nothing, no signal
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(library.has_media("Clip.MOV"));
    EXPECT_EQ(library.get_media("Clip.MOV").get_name(), "clip.mov");
    library.add_media(item_named("Clip.MOV", 2)); // replaces the whole item
    EXPECT_EQ(library.get_media_count(), 1);
    EXPECT_EQ(library.get_media("clip.mov").get_name(), "Clip.MOV");
    EXPECT_EQ(library.get_media_names(), std::set<std::string>{"clip.mov"});
    EXPECT_TRUE(library.get_media("other").get_properties().empty());
    EXPECT_EQ(library.get_media_date("other"), timing::date_time());
}

TEST_F(media_library_test, originals_pair_with_their_converted_files_by_stem)
{
    library.add_media(item_named("a.mov"));
    EXPECT_FALSE(library.has_converted_media("a.mov"));
    library.add_media(item_named("a.vci"));
    library.add_media(item_named("ab.vci"));
    EXPECT_EQ(library.find_media_resolving_preferred("A.MOV", false).get_name(), "a.vci");
    EXPECT_EQ(library.find_original_media("a.vci").get_name(), "a.mov");
    EXPECT_TRUE(library.has_converted_media("a.mov"));
    EXPECT_TRUE(library.find_original_media("ab.vci").get_properties().empty());
    EXPECT_TRUE(library.find_media_resolving_preferred("b.mov", false).get_properties().empty());
}

TEST_F(media_library_test, use_counts_and_busy_names)
{
    std::vector<std::string> started;
    std::vector<std::string> finished;
    const auto t1 = library.media_change_started.connect([&](const std::string& n) { started.push_back(n); });
    const auto t2 =
        library.media_change_finished.connect([&](const std::string& n) { finished.push_back(n); });

    // Not in use: busy, but the show is not asked to let go.
    auto end_a = library.begin_media_change("A.vci");
    EXPECT_TRUE(library.is_media_busy("A.vci"));
    EXPECT_FALSE(library.is_media_busy("a.vci")) << "busy names are kept as given";
    EXPECT_TRUE(started.empty());
    end_a();
    EXPECT_EQ(finished, std::vector<std::string>{"A.vci"});

    library.add_media_use("Clip.vci");
    library.add_media_use("clip.vci");
    EXPECT_EQ(library.get_media_use_count("CLIP.VCI"), 2);
    auto end1 = library.begin_media_change("clip.vci");
    auto end2 = library.begin_media_change("clip.vci");
    EXPECT_EQ(started, (std::vector<std::string>{"clip.vci", "clip.vci"}));
    end1();
    EXPECT_FALSE(library.is_media_busy("clip.vci")) << "one end frees the base";
    end2();

    library.release_media_use("clip.vci");
    library.release_media_use("clip.vci");
    EXPECT_EQ(library.get_media_use_count("clip.vci"), 0);
    library.release_media_use("clip.vci"); // unknown now: ignored
    library.release_media_use("never.vci");
}

TEST_F(media_library_test, preferred_media_makes_versions_share_a_busy_base)
{
    media_system_preferences p;
    p.preferred_media = true;
    library.apply_preferences(p);
    auto end = library.begin_media_change("clip_v3.vci");
    EXPECT_TRUE(library.is_media_busy("clip_v7.vci"));
    EXPECT_FALSE(library.is_media_busy("clip_va.vci"));
    end();
}

TEST_F(media_library_test, thumbnails_fall_back_to_the_kind_then_to_one_black_pixel)
{
    library.add_media(item_named("a.png"));
    library.add_media(item_named("b.mov", 10));
    const auto is_black_pixel = [](const picture_rgb8& p)
    { return p.get_width() == 1 && p.get_height() == 1 && p.get_data()[0] == 0 && p.get_data()[2] == 0; };
    EXPECT_TRUE(is_black_pixel(library.get_thumbnail_picture("missing")));
    library.set_default_thumbnail(-1, solid(2, 2, 9));
    EXPECT_EQ(library.get_thumbnail_picture("missing").get_width(), 2);
    EXPECT_TRUE(is_black_pixel(library.get_thumbnail_picture("a.png")))
        << "an item never takes the default of unknown names";
    library.set_default_thumbnail(media_kind_image, solid(3, 3, 7));
    EXPECT_EQ(library.get_thumbnail_picture("A.PNG").get_width(), 3);
    library.set_thumbnail("A.png", solid(4, 4, 5));
    EXPECT_EQ(library.get_thumbnail_picture("a.png").get_width(), 4);
    library.set_thumbnail("a.png", picture_rgb8()); // no data: removed
    EXPECT_EQ(library.get_thumbnail_picture("a.png").get_width(), 3);
    library.set_thumbnail("b.mov", solid(4, 4, 5));
    library.remove_media("b.mov");
    EXPECT_FALSE(library.has_thumbnail("b.mov"));
}

TEST_F(media_library_test, the_two_mutexes_taken_from_two_threads_in_order_never_deadlock)
{
    // Every path takes the media-system mutex before the library's: one
    // thread does so explicitly while another works on the library alone.
    std::recursive_mutex system_mutex;
    std::atomic<bool> go{false};
    auto first = std::async(std::launch::async,
                            [&]
                            {
                                while (!go)
                                    std::this_thread::yield();
                                for (int i = 0; i < 2000; ++i)
                                {
                                    std::lock_guard a(system_mutex);
                                    std::lock_guard b(library.get_mutex());
                                    library.add_media(item_named("x" + std::to_string(i % 7) + ".png"));
                                }
                            });
    auto second = std::async(std::launch::async,
                             [&]
                             {
                                 while (!go)
                                     std::this_thread::yield();
                                 for (int i = 0; i < 2000; ++i)
                                 {
                                     std::lock_guard a(system_mutex);
                                     library.remove_media("x" + std::to_string(i % 7) + ".png");
                                     (void)library.get_media_count();
                                 }
                             });
    go = true;
    first.get();
    second.get();
    SUCCEED();
}

// ---------------------------------------------------------------- playlists

TEST_F(media_library_test, system_playlists_follow_their_rules)
{
    register_rules(library);
    std::vector<int32_t> changed;
    const auto token = library.playlist_changed.connect([&](int32_t id) { changed.push_back(id); });
    library.add_media(item_named("a.mov"));
    EXPECT_EQ(library.get_playlist_names(0), std::set<std::string>{"a.mov"});
    EXPECT_EQ(library.get_playlist_names(12), std::set<std::string>{"a.mov"});
    library.add_media(item_named("A.vci"));
    EXPECT_EQ(library.get_playlist_names(11), std::set<std::string>{"a.vci"});
    // Rule 12 looks beyond the item: a.mov stays until the playlist is rebuilt.
    library.select_playlist(12);
    EXPECT_TRUE(library.get_playlist_names(12).empty());
    EXPECT_EQ(library.get_selected_playlist(), 12);
    EXPECT_FALSE(changed.empty());

    library.create_user_playlist(10001, "Mine", {"A.MOV", ""});
    library.remove_media("a.mov");
    EXPECT_FALSE(library.get_playlist_names(0).count("a.mov"));
    EXPECT_EQ(library.get_playlist_names(10001), std::set<std::string>{"a.mov"})
        << "user playlists keep names";
    const std::vector<media> items = library.get_playlist_items(10001);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].get_name(), "a.mov");
    EXPECT_EQ(items[0].get_properties().size(), 1u) << "a missing media is listed by its name alone";

    library.clear_medias();
    EXPECT_TRUE(library.get_playlist_names(11).empty());
    EXPECT_NE(library.find_playlist(11), nullptr) << "clearing keeps the playlists";
}

TEST_F(media_library_test, registering_again_replaces_the_record_and_the_rule)
{
    library.register_system_playlist(0, [](const media&) { return true; });
    library.add_media(item_named("a.png"));
    EXPECT_EQ(library.get_playlist_media_count(0), 1);
    library.register_system_playlist(0, [](const media&) { return false; });
    EXPECT_EQ(library.get_playlist_media_count(0), 0);
    library.add_media(item_named("b.png"));
    EXPECT_EQ(library.get_playlist_media_count(0), 0);
    EXPECT_EQ(library.get_playlist_name(0), "All Media");
}

TEST_F(media_library_test, playlist_names_ids_and_orders)
{
    library.register_system_playlist(0, {});
    EXPECT_TRUE(library.has_playlist_named("All Media"));
    EXPECT_FALSE(library.has_playlist_named("all media"));
    library.create_user_playlist(10500, "New Playlist", {});
    EXPECT_EQ(library.get_next_user_playlist_id(), 10501);
    library.create_user_playlist(10200, "New Playlist (2)", {});
    EXPECT_EQ(library.get_next_user_playlist_id(), 10501);
    EXPECT_EQ(library.make_unique_playlist_name("New Playlist"), "New Playlist (3)");
    EXPECT_EQ(library.make_unique_playlist_name("Other"), "Other");
    EXPECT_EQ(library.take_next_user_playlist_id(), 10501);
    EXPECT_EQ(library.take_next_user_playlist_id(), 10502);

    EXPECT_TRUE(library.rename_playlist(10200, "b10"));
    EXPECT_FALSE(library.rename_playlist(0, "x")) << "system playlists keep their names";
    library.create_user_playlist(10300, "b9", {});
    {
        std::lock_guard lock(library.get_mutex());
        library.find_playlist(10500)->creation_time = 1;
        library.find_playlist(10200)->creation_time = 2;
        library.find_playlist(10300)->creation_time = 3;
    }
    std::vector<std::string> names;
    for (const media_playlist& p : library.get_sorted_user_playlists(true))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b9", "b10", "New Playlist"})) << "digit runs by value";
    std::vector<int32_t> by_time;
    for (const media_playlist& p : library.get_sorted_user_playlists(false))
        by_time.push_back(p.id);
    EXPECT_EQ(by_time, (std::vector<int32_t>{10500, 10200, 10300}));

    EXPECT_TRUE(library.remove_user_playlist(10300));
    EXPECT_FALSE(library.remove_user_playlist(0));
    library.remove_user_playlists();
    EXPECT_EQ(library.get_next_user_playlist_id(), 10000);
    EXPECT_EQ(library.get_playlist_ids(), std::vector<int32_t>{0});
}

TEST_F(media_library_test, vci_names_of_a_playlist_by_position)
{
    library.add_media(item_named("b.vci"));
    library.create_user_playlist(10000, "p", {"a.mov", "b.vci", "c.vci"});
    EXPECT_EQ(library.get_playlist_vci_name(10000, 1), "c.vci");
    EXPECT_EQ(library.get_playlist_vci_name(10000, 2), "");
    EXPECT_EQ(library.get_playlist_vci_name(10000, -1), "");
    EXPECT_EQ(library.get_playlist_vci_name(99, 0), "");
    EXPECT_EQ(library.get_playlist_medias(10000, {}, false), std::vector<std::string>{"b.vci"});
    EXPECT_EQ(library.get_playlist_medias(10000, {}, true), (std::vector<std::string>{"b.vci", "c.vci"}));
    EXPECT_EQ(library.get_playlist_medias(
                  10000, [](const std::string& n) { return n == "c.vci"; }, true),
              std::vector<std::string>{"c.vci"});
}

TEST_F(media_library_test, find_media_by_base_cuts_the_version_suffix)
{
    media_playlist p(&library);
    p.add_media("clip_v10.vci");
    EXPECT_EQ(p.find_media_by_base("clip_v2.vci"), "clip_v10.vci");
    EXPECT_TRUE(p.contains("CLIP_V10.VCI", false));
    media_playlist q(&library);
    q.add_media("clipper.vci");
    EXPECT_EQ(q.find_media_by_base("clip_v2.vci"), "clipper.vci");
    EXPECT_FALSE(q.add_media(""));
    EXPECT_FALSE(q.add_media("CLIPPER.vci")) << "held once";
}

// ----------------------------------------------------------- preferred media

TEST_F(media_library_test, version_suffixes_by_the_pattern)
{
    struct row
    {
        std::string name;
        std::string base;
        int64_t version;
    };
    for (const row& r : {row{"clip_v3.vci", "clip", 3}, row{"a_v1_v2.vci", "a_v1", 2},
                         row{"clip_v.vci", "clip_v.vci", -1}, row{"clip_v", "clip", 0},
                         row{"clip.vci", "clip.vci", -1}, row{"clip_v10.vci", "clip", 10}, row{"_", "_", -1}})
    {
        EXPECT_EQ(library.strip_version_suffix(r.name), r.base) << r.name;
        EXPECT_EQ(library.get_version_number(r.name), r.version) << r.name;
    }
}

class preferred_media_test : public media_library_test
{
  protected:
    void SetUp() override
    {
        media_library_test::SetUp();
        library.register_system_playlist(15, {});
        for (const char* n : {"clip_v9.vci", "clip_v10.vci", "clip_v2.vci", "clip.vci", "other.vci"})
            library.add_media(item_named(n));
    }
    void enable(bool latest)
    {
        media_system_preferences p;
        p.preferred_media = true;
        p.prefer_latest_media = latest;
        library.apply_preferences(p);
    }
};

TEST_F(preferred_media_test, the_latest_version_wins_by_number_without_a_user_choice)
{
    EXPECT_TRUE(library.is_preferred_or_unversioned("clip_v2.vci", true)) << "off: the default answer";
    EXPECT_FALSE(library.is_preferred_version("clip_v2.vci", true));
    enable(true);
    EXPECT_EQ(library.get_preferred_table(), (std::map<std::string, std::string>{{"clip", "clip_v10.vci"}}));
    EXPECT_TRUE(library.is_preferred_version("clip_v10.vci", true));
    EXPECT_FALSE(library.is_preferred_version("clip_v9.vci", true));
    EXPECT_TRUE(library.is_preferred_or_unversioned("clip.vci", true));
    EXPECT_FALSE(library.is_preferred_version("clip.vci", true));
    EXPECT_FALSE(library.is_preferred_version("clip_v2.mov", true)) << "only .vci counts";
    EXPECT_EQ(library.get_preferred_version("clip_v2.mov", true), "clip_v10.vci");
    EXPECT_EQ(library.get_preferred_version("Clip.vci", true), "Clip.vci");
    EXPECT_EQ(library.find_media_resolving_preferred("clip_v2.vci", true).get_name(), "clip_v10.vci");
}

TEST_F(preferred_media_test, a_user_choice_wins_and_clearing_it_falls_back)
{
    enable(true);
    EXPECT_TRUE(library.set_preferred_version("clip_v2.vci", true, true));
    EXPECT_EQ(library.get_preferred_table().at("clip"), "clip_v2.vci");
    EXPECT_FALSE(library.is_preferred_version("clip_v10.vci", true));
    EXPECT_TRUE(library.is_preferred_version("clip_v2.vci", true));
    EXPECT_TRUE(logged("TEST version"));
    EXPECT_TRUE(logged("update to version 999 :clip_v999.vci"));
    EXPECT_TRUE(library.set_preferred_version("clip_v2.vci", false, true));
    EXPECT_EQ(library.get_preferred_table().at("clip"), "clip_v10.vci");
    EXPECT_FALSE(library.set_preferred_version("clip.vci", true, true)) << "no version";
    EXPECT_FALSE(library.set_preferred_version("clip_v2.mov", true, true)) << "not a .vci";
}

TEST_F(preferred_media_test, switching_off_empties_the_table_and_tells_the_host)
{
    int told = 0;
    library.set_on_library_changed([&] { ++told; });
    enable(true);
    threading::main_thread_dispatcher::instance().execute();
    const int after_on = told;
    EXPECT_GT(after_on, 0);
    media_system_preferences off;
    off.prefer_latest_media = true; // only the scheme goes off
    library.apply_preferences(off);
    threading::main_thread_dispatcher::instance().execute();
    EXPECT_TRUE(library.get_preferred_table().empty());
    EXPECT_EQ(told, after_on + 1);
}

TEST_F(preferred_media_test, without_playlist_15_the_table_stays_empty)
{
    media_library bare;
    bare.add_media(item_named("clip_v2.vci"));
    media_system_preferences p;
    p.preferred_media = p.prefer_latest_media = true;
    bare.apply_preferences(p);
    EXPECT_TRUE(bare.get_preferred_table().empty());
    EXPECT_TRUE(bare.set_preferred_version("clip_v2.vci", true, true));
}

TEST_F(media_library_test, the_preferred_pattern_refuses_empty_and_special_texts)
{
    media_system_preferences p;
    for (const char* bad : {"", "#v", "a/b", "a\\b", "x|", "t\tab"})
        EXPECT_FALSE(p.set_preferred_pattern(bad)) << bad;
    EXPECT_EQ(p.preferred_pattern, "_v");
    EXPECT_TRUE(p.set_preferred_pattern("-ver"));
    EXPECT_EQ(p.preferred_pattern, "-ver");
    EXPECT_TRUE(logged("Special Characters are not allowed as Preferred Pattern : #v"));
    EXPECT_TRUE(logged("Preferred Pattern cannot be empty."));
}

// ------------------------------------------------------------- watch folder

TEST_F(media_library_test, the_watch_period_and_its_timer)
{
    for (const auto& [frequency, period] : std::vector<std::pair<int32_t, int32_t>>{{0, 1000},
                                                                                    {-5, 1000},
                                                                                    {1, 60000},
                                                                                    {35791, 2147460000},
                                                                                    {35792, 2147460000},
                                                                                    {INT32_MAX, 2147460000}})
        EXPECT_EQ(media_library::watch_period_of(frequency), period) << frequency;
    EXPECT_EQ(library.get_watch_period_ms(), 300000);
    EXPECT_TRUE(library.is_watch_timer_running());
    media_system_preferences p; // frequency 5: unchanged, the timer runs on
    library.apply_preferences(p);
    EXPECT_EQ(library.get_watch_restart_count(), 1);
    p.watch_folder.watch_frequency = 2;
    library.apply_preferences(p);
    EXPECT_EQ(library.get_watch_restart_count(), 2);
    EXPECT_EQ(library.get_watch_period_ms(), 120000);
    EXPECT_TRUE(library.is_watch_timer_running());
}

TEST_F(media_library_test, a_paused_tick_posts_nothing_and_an_unpaused_one_posts_the_import_event)
{
    std::vector<std::pair<int32_t, int32_t>> events;
    library.set_watch_event_handler([&](int32_t id, int32_t kind) { events.emplace_back(id, kind); });
    auto& dispatcher = threading::main_thread_dispatcher::instance();
    // Off the main thread, as the timer calls it.
    std::thread([&] { library.on_watch_tick(); }).join();
    dispatcher.execute();
    EXPECT_TRUE(events.empty());
    media_system_preferences p;
    p.watch_folder.watch_pause = false;
    library.apply_preferences(p);
    std::thread([&] { library.on_watch_tick(); }).join();
    EXPECT_TRUE(events.empty()) << "posted, not run on the timer's thread";
    dispatcher.execute();
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{71100306, 0}}));
}

} // namespace
} // namespace krel::media
