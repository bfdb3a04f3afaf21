#include "krel/directory_manager.h"
#include "tests/support/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace krel
{
namespace
{

class directory_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        directory_manager::destroy_instance();
        root_ = std::filesystem::temp_directory_path() / ("krel_dirs_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        for (const char* name : {"KREL_SKINS_DIR", "KREL_FONTS_DIR", "KREL_ASSETS_DIR"})
            ::unsetenv(name);
    }
    void TearDown() override
    {
        directory_manager::destroy_instance();
        for (const char* name : {"KREL_SKINS_DIR", "KREL_FONTS_DIR", "KREL_ASSETS_DIR"})
            ::unsetenv(name);
        std::filesystem::remove_all(root_);
        log_capture::TearDown();
    }

    std::filesystem::path root_;
};

TEST_F(directory_test, lookup_and_numbering)
{
    directory_manager* dirs = directory_manager::instance();
    EXPECT_EQ(dirs->next_free_id(), 0u);
    EXPECT_TRUE(dirs->get_directory(14).empty());
    dirs->set_directory(2, "/first/");
    dirs->set_directory(2, "/second/");
    EXPECT_EQ(dirs->get_directory(2), "/second/");
    EXPECT_EQ(dirs->next_free_id(), 3u);
    EXPECT_TRUE(dirs->get_directory(3).empty());
    dirs->set_directory(2, dirs->get_directory(2));
    EXPECT_EQ(dirs->get_directory(2), "/second/");
    EXPECT_EQ(dirs->add_directory("/third/"), 3u);
    EXPECT_EQ(dirs->get_directory(3), "/third/");
}

TEST_F(directory_test, startup_registrations_and_project_folders)
{
    const std::string program = (root_ / "bin").string();
    const std::string project = (root_ / "projects" / "default").string();
    ::setenv("KREL_FONTS_DIR", "/usr/share/fonts/", 1);
    ::setenv("KREL_SKINS_DIR", "", 1); // empty counts as unset
    register_startup_directories(program + "/", project);

    directory_manager* dirs = directory_manager::instance();
    const std::pair<uint32_t, std::string> expected[] = {
        {dir_program, program + "/"},
        {dir_bin32, program + "/../bin32/"},
        {dir_skins, program + "/../skin/"},
        {dir_fonts, "/usr/share/fonts/"},
        {dir_effects, program + "/../fx/"},
        {dir_project, project + "/"},
        {dir_project_config, project + "/config/"},
        {dir_content, project + "/content/"},
        {dir_logs, project + "/logs/"},
        {dir_models, project + "/models/"},
        {dir_plugins, project + "/plugins/"},
        {dir_tmp, project + "/tmp/"},
        {dir_zarn, project + "/zarn/"},
        {dir_assets, program + "/../assets/"},
        {dir_data, project + "/data/"},
        {dir_monitoring, project + "/monitoring/"},
        {dir_documentation, program + "/../assets/doc/"},
    };
    for (const auto& [id, path] : expected)
        EXPECT_EQ(dirs->get_directory(id), path) << id;
    EXPECT_TRUE(dirs->get_directory(14).empty());
    EXPECT_TRUE(dirs->get_directory(18).empty());
    EXPECT_EQ(dirs->next_free_id(), 21u);
    for (uint32_t id : {5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 16u, 17u})
        EXPECT_TRUE(std::filesystem::is_directory(dirs->get_directory(id))) << id;
    EXPECT_FALSE(std::filesystem::exists(program)); // the program's own folders are not made
}

// The media import registers folders from task threads while others read.
TEST_F(directory_test, concurrent_registration_and_lookup)
{
    directory_manager* dirs = directory_manager::instance();
    dirs->set_directory(0, "/program/");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [dirs, t]
            {
                for (uint32_t i = 0; i < 500; ++i)
                    dirs->set_directory(100 + uint32_t(t) * 1000 + i, "/media/" + std::to_string(i) + "/");
            });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(
            [dirs]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    (void)dirs->get_directory(uint32_t(100 + i));
                    (void)dirs->next_free_id();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(dirs->next_free_id(), 3600u);
    EXPECT_EQ(dirs->get_directory(0), "/program/");
    EXPECT_EQ(dirs->get_directory(2499), "/media/399/");
}

// Import threads each take fresh ids for their folders: no id is handed out
// twice, and each keeps the path registered under it.
TEST_F(directory_test, fresh_ids_are_never_shared_between_threads)
{
    directory_manager* dirs = directory_manager::instance();
    register_startup_directories((root_ / "bin").string(), (root_ / "project").string());
    constexpr int thread_count = 4, per_thread = 2000;
    std::vector<std::vector<uint32_t>> taken(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back(
            [dirs, t, &taken]
            {
                for (int i = 0; i < per_thread; ++i)
                    taken[t].push_back(
                        dirs->add_directory("/import/" + std::to_string(t) + "/" + std::to_string(i) + "/"));
            });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> ids;
    for (int t = 0; t < thread_count; ++t)
        for (int i = 0; i < per_thread; ++i)
        {
            ids.insert(taken[t][i]);
            EXPECT_EQ(dirs->get_directory(taken[t][i]),
                      "/import/" + std::to_string(t) + "/" + std::to_string(i) + "/");
        }
    EXPECT_EQ(ids.size(), size_t(thread_count * per_thread));
    EXPECT_EQ(*ids.begin(), 21u);
    EXPECT_EQ(dirs->get_directory(dir_project), (root_ / "project").string() + "/");
}

} // namespace
} // namespace krel
