// The media system: preferences applied to the library, the project text
// with its library, playlists, preferences and view state, the thumbnail
// cache file, the task manager's queue, the conversion choice and the
// network hook-up.
#include "krel/config_singleton_impl.h"
#include "krel/media/media_system.h"
#include "krel/socket/network_communication.h"
#include "krel/string_utils.h"
#include "tests/krel/socket/network_communication_access.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <atomic>
#include <chrono>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace krel::media
{
namespace
{

media item_named(const std::string& name)
{
    media m;
    m.set_property<std::string>(media::name, name);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        m.set_property<std::string>(media::extension, name.substr(dot));
    return m;
}

picture_rgb8 pattern(int32_t w, int32_t h, uint8_t seed)
{
    picture_rgb8 p(w, h);
    for (int32_t i = 0; i < p.get_data_size(); ++i)
        p.get_data()[i] = uint8_t(seed + i * 7);
    return p;
}

bool same_pixels(const picture_rgb8& a, const picture_rgb8& b)
{
    return a.get_width() == b.get_width() && a.get_height() == b.get_height() &&
           std::equal(a.get_data(), a.get_data() + a.get_data_size(), b.get_data());
}

class media_system_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        system.get_library().set_media_directory(folder.path());
        system.get_library().register_system_playlist(0, [](const media&) { return true; });
        system.get_library().register_system_playlist(15, {});
    }
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(38, false);
        log_capture::TearDown();
    }
    std::string project_text()
    {
        std::ostringstream os;
        os << "<data>\n";
        write_project_media_system(os, system);
        os << "</data>\n";
        return os.str();
    }
    // The project reader: everything but "<media_system>" is passed over.
    void read_project(media_system& into, const std::string& text)
    {
        std::istringstream is(text);
        std::string token;
        while (is >> token)
            if (token == "<media_system>")
                read_project_media_system(is, into);
    }
    size_t queued_refreshes(media_system& s)
    {
        size_t n = 0;
        for (const auto& task : s.get_task_manager().get_pending_tasks())
            n += task->get_kind() == media_task_kind_refresh_library;
        return n;
    }

    test::temp_folder folder;
    media_system system;
};

TEST_F(media_system_test, preferences_reach_the_library_and_the_view)
{
    media_system_preferences p = system.get_system_preferences();
    p.watch_folder.watch_frequency = 0;
    p.watch_folder.watch_directory = "/somewhere";
    p.preferred_media = true;
    system.get_view().get_detail_view().visible_columns[0] = {1, 2};
    system.set_system_preferences(p);
    EXPECT_EQ(system.get_library().get_watch_period_ms(), 1000);
    EXPECT_EQ(system.get_library().get_watch_folder_parameters().watch_directory, "/somewhere");
    EXPECT_TRUE(system.get_library().is_preferred_media_enabled());
    EXPECT_TRUE(system.get_view().get_system_preferences_view().needs_refresh);
    EXPECT_TRUE(system.get_view().get_detail_view().visible_columns[0].count(18));

    // Only the pattern: one rebuild, the detail columns untouched.
    system.get_view().get_detail_view().needs_refresh = false;
    p.preferred_pattern = "-v";
    system.set_system_preferences(p);
    EXPECT_FALSE(system.get_view().get_detail_view().needs_refresh);
    p.preferred_media = false;
    system.set_system_preferences(p);
    EXPECT_FALSE(system.get_view().get_detail_view().visible_columns[0].count(18));
    EXPECT_EQ(system.get_library().get_watch_restart_count(), 2) << "same frequency, no restart";
}

TEST_F(media_system_test, a_module_never_attached_reports_and_answers_null)
{
    media_view lone;
    EXPECT_EQ(lone.get_media_system(), nullptr);
    EXPECT_TRUE(logged("media_system_ != 0"));
    EXPECT_EQ(system.get_view().get_media_system(), &system);
}

TEST_F(media_system_test, a_project_text_restores_library_playlists_preferences_and_view)
{
    media_library& library = system.get_library();
    library.add_media(item_named("Clip_v2.vci"));
    library.add_media(item_named("b.png"));
    library.set_thumbnail("b.png", pattern(3, 2, 1));
    library.create_user_playlist(10005, "Show\nopening", {"b.png", "missing.vci"});
    library.add_media_to_playlist(15, "clip_v2.vci");
    library.register_system_playlist(3, [](const media&) { return true; });
    media_system_preferences p = system.get_system_preferences();
    p.preferred_pattern = "-take";
    p.watch_folder.watch_directory = "/watch";
    system.set_system_preferences(p);
    system.get_view().get_view_preferences().user_playlists_prefered_order = {10005};
    const std::string text = project_text();
    EXPECT_EQ(text.find("<playlist_id>\n3\n"), std::string::npos)
        << "system playlists are rebuilt, not saved";

    media_system loaded;
    // Stopped executors keep the refresh queued: it would empty a library
    // whose folder holds no files.
    loaded.get_task_manager().stop();
    loaded.get_library().set_media_directory(folder.path());
    loaded.get_library().register_system_playlist(0, [](const media&) { return true; });
    loaded.get_library().add_media(item_named("stale.png"));
    read_project(loaded, text);
    media_library& l = loaded.get_library();
    EXPECT_EQ(l.get_media_names(), (std::set<std::string>{"b.png", "clip_v2.vci"}));
    EXPECT_EQ(l.get_media("clip_v2.vci").get_name(), "Clip_v2.vci");
    EXPECT_EQ(l.get_playlist_name(10005), "Show\nopening");
    EXPECT_EQ(l.get_playlist_names(10005), (std::set<std::string>{"b.png", "missing.vci"}));
    EXPECT_EQ(l.get_playlist_names(15), std::set<std::string>{"clip_v2.vci"});
    EXPECT_EQ(l.get_playlist_names(0), (std::set<std::string>{"b.png", "clip_v2.vci"}));
    EXPECT_EQ(l.get_next_user_playlist_id(), 10006);
    EXPECT_TRUE(same_pixels(l.get_thumbnail_picture("b.png"), pattern(3, 2, 1)));
    EXPECT_EQ(loaded.get_system_preferences().preferred_pattern, "-take");
    EXPECT_EQ(l.get_watch_folder_parameters().watch_directory, "/watch");
    EXPECT_EQ(loaded.get_view().get_view_preferences().user_playlists_prefered_order,
              std::vector<int32_t>{10005});
    EXPECT_EQ(queued_refreshes(loaded), 1u);
    EXPECT_TRUE(messages_at(2).empty()) << (messages_at(2).empty() ? "" : messages_at(2)[0].message);

    // Written again, read into a third system and written once more, the
    // text stays the same (the first read gave the cached items their dates).
    std::ostringstream again;
    write_project_media_system(again, loaded);
    media_system third;
    third.get_task_manager().stop();
    third.get_library().set_media_directory(folder.path());
    read_project(third, again.str());
    std::ostringstream once_more;
    write_project_media_system(once_more, third);
    EXPECT_EQ(once_more.str(), again.str());
}

TEST_F(media_system_test, empty_and_missing_elements)
{
    system.get_task_manager().stop(); // queued refreshes stay to be counted
    system.get_library().add_media(item_named("keep.png"));
    // No media system at all, or nothing inside the project's element.
    read_project(system, "<data>\n<other>\n</other>\n</data>\n");
    read_project(system, "<data>\n<media_system>\n\n</media_system>\n</data>\n");
    EXPECT_TRUE(system.get_library().has_media("keep.png"));
    EXPECT_EQ(queued_refreshes(system), 0u);
    // An inner element without children empties the library and refreshes.
    read_project(system, "<media_system>\n<media_system>\n</media_system>\n</media_system>\n");
    EXPECT_EQ(system.get_library().get_media_count(), 0);
    EXPECT_EQ(queued_refreshes(system), 1u);

    // An empty library, byte for byte.
    std::ostringstream os;
    media_library empty;
    empty.set_media_directory(folder.path());
    empty.write(os);
    EXPECT_EQ(os.str(), "<media_library>\n<next_user_playlist_id>\n10000\n</next_user_playlist_id>\n\n"
                        "</media_library>\n");
    // An item written with one <media> level is not read.
    std::istringstream one_level("<media_library>\n<media>\n<property>\n<type>\n0\n</type>\n<value>\nx.png\n"
                                 "</value>\n</property>\n</media>\n</media_library>\n");
    empty.read(one_level);
    EXPECT_EQ(empty.get_media_count(), 0);
}

TEST_F(media_system_test, playlists_by_id_bounds_and_repeats)
{
    std::istringstream in(
        "<media_library>\n<next_user_playlist_id>\n2147483647\n</next_user_playlist_id>\n"
        "<playlist>\n<media_playlist>\n<playlist_id>\n10002\n</playlist_id>\n<playlist_name>\nfirst\n"
        "</playlist_name>\n</media_playlist>\n</playlist>\n"
        "<playlist>\n<media_playlist>\n<playlist_id>\n10002\n</playlist_id>\n<playlist_name>\nsecond\n"
        "</playlist_name>\n</media_playlist>\n</playlist>\n"
        "<playlist>\n<media_playlist>\n<playlist_name>\nno "
        "id\n</playlist_name>\n</media_playlist>\n</playlist>\n"
        "</media_library>\n");
    media_library& library = system.get_library();
    library.read(in);
    EXPECT_EQ(library.get_playlist_name(10002), "second");
    EXPECT_EQ(library.get_playlist_name(-1), "");
    EXPECT_EQ(library.get_next_user_playlist_id(), 10000) << "an id that leaves no room is refused";
    EXPECT_TRUE(logged("next user playlist id out of range"));
}

TEST_F(media_system_test, a_tracking_server_with_its_own_library_writes_nothing_and_keeps_it)
{
    system.get_task_manager().stop(); // queued refreshes stay to be counted
    config_singleton::instance()->set_toggle(38, true);
    media_system_callbacks callbacks = system.get_callbacks();
    callbacks.host_mode = 2;
    system.set_callbacks(callbacks);
    system.get_library().add_media(item_named("mine.png"));
    EXPECT_EQ(project_text(), "<data>\n<media_system>\n\n</media_system>\n</data>\n");
    read_project(system, "<media_system>\n<media_system>\n</media_system>\n</media_system>\n");
    EXPECT_TRUE(system.get_library().has_media("mine.png"));
    EXPECT_EQ(queued_refreshes(system), 1u);
}

// ---------------------------------------------------------- thumbnail cache

TEST_F(media_system_test, the_cache_holds_raw_pixels_read_back_by_count_with_the_dates)
{
    media_library& library = system.get_library();
    media a = item_named("a.png");
    a.set_property(media::creation_date, timing::date_time(2025, 3, 9, 0, 13, 5, 7, 11));
    library.add_media(a);
    library.add_media(item_named("bare.png"));
    library.add_media(item_named("no_thumb.png"));
    // Pixels spelling "</pic>" and white space are pixels.
    picture_rgb8 tricky(2, 1);
    std::memcpy(tricky.get_data(), "</pic>", 6);
    library.set_thumbnail("a.png", tricky);
    picture_rgb8 spaces(2, 1);
    std::memcpy(spaces.get_data(), " \n\t \r\n", 6);
    library.set_thumbnail("bare.png", spaces);
    library.set_thumbnail("ghost.png", pattern(1, 1, 3)); // not in the library: not written
    library.write_thumbnail_cache();
    const std::string file = test::read_file(library.get_thumbnail_cache_path());
    EXPECT_EQ(file.substr(0, file.find("<thumbnail>", 1)),
              "<thumbnail>\n<name>\na.png\n</name>\n<pic>\n2 1\n255\n</pic>\n</pic>\n<creation_date>\n"
              "2025 3 0 9 13 5 7 11\n</creation_date>\n<date_modified>\n1 1 0 1 0 0 0 0\n</date_modified>\n\n"
              "</thumbnail>\n");
    EXPECT_EQ(file.find("ghost"), std::string::npos);
    EXPECT_EQ(file.find("no_thumb"), std::string::npos);

    library.add_media(item_named("A.PNG")); // the dates go; the cache brings them back
    library.read_thumbnail_cache();
    EXPECT_TRUE(same_pixels(library.get_thumbnail_picture("a.png"), tricky));
    EXPECT_TRUE(same_pixels(library.get_thumbnail_picture("bare.png"), spaces));
    EXPECT_EQ(library.get_media("a.png").get_date_property(media::creation_date).year_, 2025);
    EXPECT_TRUE(library.get_media("bare.png").has_property(media::modification_date));
    EXPECT_FALSE(library.has_thumbnail("no_thumb.png"));
    EXPECT_FALSE(library.has_thumbnail("ghost.png"));
    EXPECT_TRUE(messages_at(2).empty());
}

TEST_F(media_system_test, a_library_without_a_directory_writes_no_cache_into_the_working_folder)
{
    const std::filesystem::path saved = std::filesystem::current_path();
    test::temp_folder working;
    std::filesystem::current_path(working.path());
    media_library& library = system.get_library();
    library.set_media_directory("");
    library.add_media(item_named("a.png"));
    library.set_thumbnail("a.png", pattern(2, 2, 1));
    library.write_thumbnail_cache();
    std::ostringstream text;
    library.write(text);
    library.read_thumbnail_cache();
    const bool written = std::filesystem::exists(working / "thumb.cache");
    std::filesystem::current_path(saved);
    EXPECT_EQ(library.get_thumbnail_cache_path(), "");
    EXPECT_FALSE(written);
    EXPECT_TRUE(std::filesystem::is_empty(working.path()));
}

TEST_F(media_system_test, cache_entries_claiming_more_than_the_file_holds_are_skipped)
{
    media_library& library = system.get_library();
    const std::string path = library.get_thumbnail_cache_path();
    struct row
    {
        const char* what;
        std::string entry;
    };
    const std::string good =
        "<thumbnail>\n<name>\nok.png\n</name>\n<pic>\n1 1\n255\nabc\n</pic>\n</thumbnail>\n";
    for (const row& r :
         {row{"larger than the file", "<thumbnail>\n<name>\nbig\n</name>\n<pic>\n60000 60000\n255\nxyz\n"},
          row{"beyond 32 bits", "<thumbnail>\n<name>\nhuge\n</name>\n<pic>\n2147483647 2147483647\n255\n"},
          row{"negative", "<thumbnail>\n<name>\nneg\n</name>\n<pic>\n-4 2\n255\n</pic>\n</thumbnail>\n"}})
    {
        test::write_file(path, good + r.entry);
        library.read_thumbnail_cache();
        EXPECT_TRUE(library.has_thumbnail("ok.png")) << r.what;
        EXPECT_FALSE(library.has_thumbnail("big") || library.has_thumbnail("huge") ||
                     library.has_thumbnail("neg"))
            << r.what;
    }
    // An empty library writes an empty file; a missing file gives none.
    library.clear_medias();
    library.write_thumbnail_cache();
    EXPECT_EQ(test::read_file(path), "");
    std::filesystem::remove(path);
    library.read_thumbnail_cache();
    EXPECT_FALSE(library.has_thumbnail("ok.png"));
}

TEST_F(media_system_test, a_cache_that_cannot_be_replaced_stays_whole)
{
    media_library& library = system.get_library();
    library.add_media(item_named("a.png"));
    library.set_thumbnail("a.png", pattern(2, 2, 1));
    library.write_thumbnail_cache();
    const std::string before = test::read_file(library.get_thumbnail_cache_path());
    ASSERT_FALSE(before.empty());
    // A disk that fills up half way through the new cache (a file size
    // limit, which binds root too).
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &small);
    library.set_thumbnail("a.png", pattern(40, 40, 9));
    library.write_thumbnail_cache();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_TRUE(logged("could not write the thumbnail cache"));
    EXPECT_EQ(test::read_file(library.get_thumbnail_cache_path()), before);
}

// -------------------------------------------------------------------- tasks

TEST_F(media_system_test, refreshes_are_queued_once_and_tasks_tell_their_end)
{
    media_task_manager& tasks = system.get_task_manager();
    struct listener : single_thread_observer
    {
        listener() : single_thread_observer("MEDIA_TASK_MANAGER") {}
        void on_data_notification(observable*, const std::shared_ptr<void>& data) override
        {
            const auto* n = static_cast<const media_task_notification*>(data.get());
            codes.push_back({n->code, n->task->get_kind()});
        }
        std::vector<std::pair<int32_t, int32_t>> codes;
    } observer;
    system.get_library().create_user_playlist(10001, "p", {});
    tasks.enqueue_task(std::make_shared<media_task_select_playlist>(0), false);
    ASSERT_TRUE(tasks.wait_idle(10000));
    EXPECT_EQ(system.get_library().get_selected_playlist(), 0);
    observer.process_notifications();
    EXPECT_EQ(observer.codes, (std::vector<std::pair<int32_t, int32_t>>{{1, 7}, {8, 7}}));

    // Stopped executors leave queued refreshes in the queue to look at.
    tasks.stop();
    for (int i = 0; i < 3; ++i)
        tasks.enqueue_task(std::make_shared<media_task_refresh_library>(media_system_preferences()), false);
    EXPECT_EQ(queued_refreshes(system), 1u);
}

TEST_F(media_system_test, stop_cancels_the_running_task_and_returns_only_once_it_ended)
{
    // A task that notices its cancellation only after more than the stop's
    // wait, and then still uses the media system.
    struct slow_task : media_task
    {
        int32_t get_kind() const override { return media_task_kind_refresh_library; }
        int32_t get_category() const override { return 14; }
        media_task_state run(media_system& owner) override
        {
            started = true;
            while (!is_cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(media_task_manager::stop_wait_ms + 500));
            owner.get_library().get_media_names();
            ended = true;
            return media_task_state_cancelled;
        }
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
    };
    auto task = std::make_shared<slow_task>();
    media_task_manager& tasks = system.get_task_manager();
    tasks.enqueue_task(task, false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!task->started && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(task->started);
    tasks.stop();
    EXPECT_TRUE(task->ended) << "stop returned while the task still ran";
    EXPECT_EQ(task->get_state(), media_task_state_cancelled);
    EXPECT_FALSE(tasks.is_running());
    EXPECT_TRUE(logged("waiting for 1 cancelled media task(s) to end"));
}

TEST_F(media_system_test, preference_tasks_keep_both_texts_and_apply_the_new_one)
{
    media_system_preferences before = system.get_system_preferences();
    media_system_preferences after = before;
    after.watch_folder.watch_frequency = 3;
    auto task = std::make_shared<media_task_set_system_preferences>(before, after);
    EXPECT_NE(task->get_old_text().find("<watch_frequency>\n5\n"), std::string::npos);
    system.get_task_manager().enqueue_task(task, true);
    ASSERT_TRUE(system.get_task_manager().wait_idle(10000));
    EXPECT_EQ(system.get_system_preferences().watch_folder.watch_frequency, 3);
    EXPECT_EQ(system.get_library().get_watch_period_ms(), 180000);
}

TEST_F(media_system_test, a_conversion_takes_its_codec_and_extension_from_the_file_type)
{
    media_system_preferences p;
    p.conversion_parameters.video_encoding.codec = 10;
    p.conversion_parameters.audio_encoding.codec = 6;
    p.split_obj_id = 12;
    struct row
    {
        const char* path;
        const char* extension; // null: no task
    };
    for (const row& r : {row{"a.mov", ".mp4"}, row{"a.PNG", ".mp4"}, row{"a.ts", ".mp4"},
                         row{"a.wav", ".aci"}, row{"a.mp3", ".aci"}, row{"a.vci", ".mp4"},
                         row{"a.obj", nullptr}, row{"a.txt", nullptr}, row{"noext", nullptr}})
    {
        const auto task = create_conversion_task(p, r.path);
        if (!r.extension)
        {
            EXPECT_EQ(task, nullptr) << r.path;
            continue;
        }
        ASSERT_NE(task, nullptr) << r.path;
        EXPECT_EQ(task->output_extension, r.extension) << r.path;
        EXPECT_EQ(task->parameters.video_encoding.split_id, 12);
    }
    p.conversion_parameters.video_encoding.codec = 4;
    EXPECT_EQ(create_conversion_task(p, "a.mov")->output_extension, "");
    const auto task = create_conversion_task(p, "a.mov");
    EXPECT_EQ(task->write_task_parameters().rfind("<conversion_parameters_>\n<conversion_params>\n", 0), 0u);
}

// ------------------------------------------------------------------ network

TEST_F(media_system_test, the_network_manager_follows_one_communication_at_a_time)
{
    socket::network_communication::settings options;
    options.config_path = folder / "network_config.dat";
    options.computer_name = [] { return "media"; };
    socket::network_communication a(55524, options);
    socket::network_communication b(55525, options);
    media_network_manager& network = system.get_network_manager();
    const uint32_t id = network.get_handler_id();
    EXPECT_EQ(id, string_utils::hash("media_network_manager"));
    int raised = 0;
    const auto token = network.servers_changed.connect([&] { ++raised; });
    system.set_network_communication(&a);
    system.set_network_communication(&a);
    a.hosts_changed_.emit();
    EXPECT_EQ(raised, 1) << "attaching twice connects once";
    system.set_network_communication(&b);
    EXPECT_FALSE(socket::network_communication_test_access::has_listener(a, id));
    EXPECT_TRUE(socket::network_communication_test_access::has_listener(b, id));
    a.hosts_changed_.emit();
    b.hosts_changed_.emit();
    EXPECT_EQ(raised, 2);
    socket::network_communication_test_access::deliver(b, id, "text", "peer", "name");
    const auto received = network.take_messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, "text");
    EXPECT_EQ(received[0].peer, "peer");
    EXPECT_EQ(received[0].name, "name");
    system.set_network_communication(nullptr);
    EXPECT_FALSE(socket::network_communication_test_access::has_listener(b, id));
}

// Attaching and detaching on the main thread while the network thread
// delivers never wait on each other, and what nobody takes stays bounded.
TEST_F(media_system_test, the_network_manager_attaches_while_messages_arrive_and_keeps_a_bounded_queue)
{
    socket::network_communication::settings options;
    options.config_path = folder / "network_config.dat";
    options.computer_name = [] { return "media"; };
    socket::network_communication a(55524, options);
    media_network_manager& network = system.get_network_manager();
    const uint32_t id = network.get_handler_id();
    system.set_network_communication(&a);
    // With the locks taken in two orders, these two wait on each other for
    // good (the case never ends).
    std::thread delivering(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
                socket::network_communication_test_access::deliver_while_dispatching(a, id, "m");
        });
    for (int i = 0; i < 2000; ++i)
        system.set_network_communication(i % 2 == 0 ? nullptr : &a);
    delivering.join();
    system.set_network_communication(&a);
    network.take_messages();
    for (int i = 0; i < 3000; ++i)
        socket::network_communication_test_access::deliver(a, id, std::to_string(i), "peer", "name");
    const auto received = network.take_messages();
    ASSERT_EQ(received.size(), media_network_manager::max_queued);
    EXPECT_EQ(received.back().text, "2999");
    EXPECT_TRUE(logged("media messages are not taken: the oldest are dropped"));
    system.set_network_communication(nullptr);
}

} // namespace
} // namespace krel::media
