// The File menu's standalone pieces: the synchronise rate limit, save-as and
// dated names, the checks on names and paths other servers relay, and the
// project archive read back by Python's zipfile.
#include "app/product.h"
#include "app/project_dialogs.h"
#include "krel/system/registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

using namespace krel;

class project_dialogs_test : public test::log_capture
{
};

TEST_F(project_dialogs_test, synchronise_at_most_once_a_second)
{
    int64_t now = 5000;
    rate_limiter limiter(1000, [&] { return now; });
    EXPECT_TRUE(limiter.try_pass()); // the first always passes
    now += 999;
    EXPECT_FALSE(limiter.try_pass());
    now += 1;
    EXPECT_TRUE(limiter.try_pass());
    EXPECT_FALSE(limiter.try_pass());
}

TEST_F(project_dialogs_test, names_and_relayed_paths)
{
    const std::pair<std::string, std::string> saves[] = {
        {"show", "show.ovd"}, {"show.ovd", "show.ovd"}, {"show.ovd.bak", "show.ovd.bak"}, {"a/b", "a/b.ovd"}};
    for (const auto& [given, saved] : saves)
        EXPECT_EQ(project_save_path(given), saved) << given;

    const timing::date_time at(2026, 3, 7, 6, 9, 5, 4, 0);
    EXPECT_EQ(dated_project_name("Gala", at), "Gala_20260307_090504");
    EXPECT_EQ(dated_project_name("C:\\shows\\Gala", at), "Gala_20260307_090504");
    EXPECT_EQ(dated_project_name("shows/Gala", at), "shows/Gala_20260307_090504"); // no ":": kept

    for (const char* name : {"Gala_20260307", "show.ovd"})
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    for (const char* name : {"", "..", "../../x", "a/b", "a\\b", "C:x"})
        EXPECT_FALSE(is_plain_file_name(name)) << name;

    const std::string config = "/srv/velkran/config";
    for (const char* path : {"/srv/velkran/config/show.ovd", "show.ovd", "sub/../show.ovd"})
        EXPECT_TRUE(is_inside_folder(path, config)) << path;
    for (const char* path : {"../../x", "/etc/passwd", "/srv/velkran/config", "/srv/velkran/configx/a.ovd", ""})
        EXPECT_FALSE(is_inside_folder(path, config)) << path;
}

TEST_F(project_dialogs_test, archive_of_the_project_files)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("velkran_archive_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "content");
    for (const char* name : {"content/a.mov", "content/b.png", "show.ovd"})
        std::ofstream(root / name) << "data of " << name << std::string(200, 'x');

    const std::string r = root.string();
    EXPECT_EQ(archive_file_name("backup.ZIP"), "backup.ZIP.zip");
    EXPECT_EQ(archive_file_name("backup.zip"), "backup.zip");
    const std::vector<std::string> files = {
        r + "/show.ovd|" + r + "/content/b.png",
        r + "/content/a.mov",
        r + "/content/a.mov",                    // a duplicate
        "/etc/" + r.substr(1) + "/passwd",         // holds the root, but not at its start
        r + "/../escape.txt",                      // climbs out
        r + "x/other",                             // the root only as a prefix of a name
    };
    const std::vector<std::string> members = archive_member_names(files, r + "/");
    EXPECT_EQ(members, (std::vector<std::string>{"show.ovd", "content/b.png", "content/a.mov", "content/a.mov"}));
    EXPECT_TRUE(logged("lies outside the project folder"));

    const std::string archive = (root / "backup.ZIP").string();
    ASSERT_TRUE(export_archive(archive, r, files));
    const std::string listing = test::run_python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdin.read().strip())\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, len(z.read(i)))\n",
        archive + ".zip");
    fs::remove_all(root);
    EXPECT_EQ(listing, "content/a.mov 8 221\ncontent/b.png 8 221\nshow.ovd 8 216\n");
}

TEST_F(project_dialogs_test, switching_projects_needs_the_projects_directory)
{
    namespace fs = std::filesystem;
    const fs::path registry = fs::temp_directory_path() / ("velkran_registry_" + std::to_string(::getpid()));
    fs::remove_all(registry);
    fs::create_directories(registry);
    const char* previous = std::getenv("KREL_REGISTRY_DIR");
    const std::string kept = previous ? previous : "";
    setenv("KREL_REGISTRY_DIR", registry.c_str(), 1);

    std::vector<std::string> steps;
    switch_project_steps actions;
    actions.save_default = [&]
    {
        steps.push_back("save");
        throw std::runtime_error("disk full");
    };
    actions.release_input_devices = [&] { steps.push_back("release"); };
    actions.relaunch = [&] { steps.push_back("relaunch"); };

    // No projects directory: logged, nothing else happens.
    EXPECT_FALSE(switch_project("Gala", actions));
    EXPECT_TRUE(logged("Failed to retrieve projects directory from registry."));
    EXPECT_TRUE(steps.empty());

    // With one: the current project is written, a failing save does not stop the switch.
    system::set_projects_root(velkran::product_name, "/srv/projects");
    EXPECT_TRUE(switch_project("Gala", actions));
    EXPECT_EQ(steps, (std::vector<std::string>{"save", "release", "relaunch"}));
    EXPECT_EQ(system::get_current_project_name(velkran::product_name), "Gala");
    EXPECT_TRUE(logged("Quitting current process to relaunch."));

    if (previous)
        setenv("KREL_REGISTRY_DIR", kept.c_str(), 1);
    else
        unsetenv("KREL_REGISTRY_DIR");
    fs::remove_all(registry);
}

} // namespace
