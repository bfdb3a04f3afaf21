#include "krel/system/registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace krel::system
{
namespace
{

const std::string product_key = "Software\\Qyx\\software\\velkran";

// A registry of the test's own.
class registry_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        setenv("KREL_REGISTRY_DIR", folder.path().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KREL_REGISTRY_DIR");
        log_capture::TearDown();
    }
    void put(registry_hive hive, const std::string& name, const std::string& text,
             const std::string& key = product_key)
    {
        ASSERT_TRUE(create_registry_key(key, hive));
        ASSERT_TRUE(set_registry_value(key, name, text, hive));
    }
    std::string get(registry_hive hive, const std::string& name, const std::string& key = product_key)
    {
        std::string text = "<unset>";
        enumerate_registry_values(key, name, text, hive);
        return text;
    }

    test::temp_directory folder;
};

TEST(product_registry_key, lower_cases_the_name_and_keeps_the_network_assistant)
{
    EXPECT_EQ(get_product_registry_key("Velkran"), "Software\\Qyx\\software\\velkran");
    EXPECT_EQ(get_product_registry_key("My Show Tool"), "Software\\Qyx\\software\\my_show_tool");
    EXPECT_EQ(get_product_registry_key("Qyx Network Assistant"),
              "Software\\Qyx\\software\\Qyx Network Assistant");
}

TEST_F(registry_test, the_project_values_are_kept_in_both_hives_and_read_from_the_users_first)
{
    set_current_project_name("Velkran", "tour 2024");
    set_projects_root("Velkran", "/shows/projects");
    EXPECT_EQ(get_current_project_name("Velkran"), "tour 2024");
    EXPECT_EQ(get_projects_root("Velkran"), "/shows/projects");
    EXPECT_EQ(get(hklm, "CurrentProject"), "tour 2024");
    EXPECT_EQ(get(hkcu, "CurrentProject"), "tour 2024");

    ASSERT_TRUE(set_registry_value(product_key, "CurrentProject", std::string("user's"), hkcu));
    EXPECT_EQ(get_current_project_name("Velkran"), "user's");

    // Only the machine knows it: that value, and no message.
    std::filesystem::remove(get_registry_file(hkcu));
    EXPECT_EQ(get_current_project_name("Velkran"), "tour 2024");
    EXPECT_TRUE(messages().empty());
}

TEST_F(registry_test, a_missing_value_is_an_error_of_the_getter)
{
    EXPECT_EQ(get_current_project_name("Velkran"), "");
    EXPECT_TRUE(logged("Failed to retrieve current project for Velkran"));
    EXPECT_EQ(get_projects_root("My Tool"), "");
    EXPECT_TRUE(logged("Failed to retrieve projects root for My Tool"));
}

TEST_F(registry_test, values_are_found_by_their_exact_name_past_any_other_value)
{
    put(hkcu, "Notes", std::string(300, 'n'));
    put(hkcu, "CurrentProject", "show");
    EXPECT_EQ(get(hkcu, "CurrentProject"), "show");
    EXPECT_EQ(get(hkcu, "currentproject"), "<unset>");
    // Keys are found without regard to case, as the system's are.
    EXPECT_EQ(get(hkcu, "CurrentProject", "software\\qyx\\SOFTWARE\\Velkran"), "show");
    // Writing a name that differs in case replaces the value.
    ASSERT_TRUE(set_registry_value(product_key, "currentproject", std::string("other"), hkcu));
    EXPECT_EQ(get(hkcu, "currentproject"), "other");
    EXPECT_EQ(get(hkcu, "CurrentProject"), "<unset>");
}

TEST_F(registry_test, strings_keep_every_character)
{
    for (const std::string text : {"x\r", "a\r\nb\n", "<&>", " blanks ", "\t"})
    {
        put(hkcu, "Text", text);
        EXPECT_EQ(get(hkcu, "Text"), text) << ::testing::PrintToString(text);
    }
}

// A writer killed mid-save leaves "registry.xml.krel-XXXXXX" beside the hive.
// The next opening clears such leftovers once it has the hive to itself, and
// never touches a save in progress or anything else in the folder.
TEST_F(registry_test, temporaries_of_dead_writers_are_removed_when_the_hive_is_next_opened)
{
    put(hkcu, "CurrentProject", "show");
    const std::string hive = folder.file("hkcu");
    const auto leave_temporary = [&](const std::string& suffix)
    { test::write_text_file(hive + "/registry.xml.krel-" + suffix, "<registry>\nhalf"); };
    const auto exists = [&](const std::string& name) { return std::filesystem::exists(hive + "/" + name); };
    for (const char* other :
         {"registry.xml.broken-1700000000", "registry.xml.krel-toolong", "notes.krel-abcdef"})
        test::write_text_file(hive + "/" + other, "kept");

    // Someone else has the hive open: the leftover waits.
    leave_temporary("a1B2c3");
    {
        const int fd = ::open((hive + "/registry.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_EQ(get(hkcu, "CurrentProject"), "show");
        EXPECT_TRUE(exists("registry.xml.krel-a1B2c3"));
        ::close(fd);
    }
    // A reader with the hive to itself clears it, and so does a writer.
    EXPECT_EQ(get(hkcu, "CurrentProject"), "show");
    EXPECT_FALSE(exists("registry.xml.krel-a1B2c3"));
    leave_temporary("zZ9yY8");
    put(hkcu, "CurrentProject", "next show");
    EXPECT_FALSE(exists("registry.xml.krel-zZ9yY8"));
    EXPECT_EQ(get(hkcu, "CurrentProject"), "next show");
    for (const char* other :
         {"registry.xml.broken-1700000000", "registry.xml.krel-toolong", "notes.krel-abcdef"})
        EXPECT_TRUE(exists(other)) << other;
    EXPECT_TRUE(logged("left by a registry save that did not finish"));
}

TEST_F(registry_test, numbers_are_four_little_endian_bytes)
{
    ASSERT_TRUE(create_registry_key(product_key, hkcu));
    ASSERT_TRUE(set_registry_value(product_key, "WhatsNewShow", int32_t(0x01020304), hkcu));
    int32_t number = 0;
    EXPECT_TRUE(get_registry_dword(product_key, "WhatsNewShow", number, hkcu_else_hklm));
    EXPECT_EQ(number, 0x01020304);
    EXPECT_EQ(get(hkcu, "WhatsNewShow"), std::string("\x04\x03\x02\x01", 4));
    ASSERT_TRUE(set_registry_value(product_key, "Negative", int32_t(-2), hkcu));
    EXPECT_TRUE(get_registry_dword(product_key, "Negative", number, hkcu));
    EXPECT_EQ(number, -2);

    // A string's first four bytes make the number; a shorter one makes none.
    put(hkcu, "Text", "abcd");
    EXPECT_TRUE(get_registry_dword(product_key, "Text", number, hkcu));
    EXPECT_EQ(number, 0x64636261);
    put(hkcu, "Short", "ab");
    number = 7;
    EXPECT_FALSE(get_registry_dword(product_key, "Short", number, hkcu));
    EXPECT_EQ(number, 7);
}

TEST_F(registry_test, writes_need_an_existing_key_and_a_single_hive)
{
    EXPECT_FALSE(set_registry_value("Software\\Missing", "Value", std::string("x"), hkcu));
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(create_registry_key(product_key, hkcu_else_hklm));
    EXPECT_TRUE(logged("create_registry_key() doesn't support hcku_else_hklm"));
    EXPECT_FALSE(set_registry_value(product_key, "Value", std::string("x"), hkcu_else_hklm));
    EXPECT_TRUE(logged("set_registry_value() doesn't support hcku_else_hklm"));
}

TEST_F(registry_test, a_hive_that_cannot_be_written_leaves_the_users_value)
{
    // Something that is not a folder stands where the machine's hive would be.
    test::write_text_file(folder.file("hklm"), "");
    set_current_project_name("Velkran", "mine");
    EXPECT_EQ(get_current_project_name("Velkran"), "mine");
    EXPECT_EQ(get(hklm, "CurrentProject"), "<unset>");
    set_current_project_name("Velkran", "again");
    size_t refusals = 0;
    for (const auto& m : messages())
        refusals += m.message.find("cannot be written") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
}

TEST_F(registry_test, an_unreadable_file_is_kept_aside_and_replaced)
{
    std::filesystem::create_directories(folder.file("hkcu"));
    test::write_text_file(get_registry_file(hkcu), "garbage that is no registry");
    EXPECT_EQ(get(hkcu, "CurrentProject"), "<unset>");
    put(hkcu, "CurrentProject", "fresh");
    EXPECT_EQ(get(hkcu, "CurrentProject"), "fresh");
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("hkcu")))
        kept |= entry.path().filename().string().rfind("registry.xml.broken-", 0) == 0 &&
                test::read_text_file(entry.path()) == "garbage that is no registry";
    EXPECT_TRUE(kept);
    EXPECT_TRUE(logged("is not readable"));
}

TEST_F(registry_test, writers_at_the_same_time_lose_nothing)
{
    ASSERT_TRUE(create_registry_key(product_key, hkcu));
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(
            [w]
            {
                for (int i = 0; i < 10; ++i)
                    set_registry_value(product_key, "writer" + std::to_string(w) + "_" + std::to_string(i),
                                       std::string("value <&>\n") + std::to_string(i), hkcu);
            });
    for (auto& t : writers)
        t.join();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(get(hkcu, "writer" + std::to_string(w) + "_" + std::to_string(i)),
                      std::string("value <&>\n") + std::to_string(i));
}

// The other run of the program, which reads what the first one stored.
TEST(registry_peer, reads_the_project)
{
    if (!std::getenv("KREL_TEST_PEER_DIR"))
        GTEST_SKIP() << "runs as a child of registry_test";
    test::write_text_file(std::string(std::getenv("KREL_TEST_PEER_DIR")) + "/read",
                          get_current_project_name("Velkran") + "|" + get_projects_root("Velkran"));
}

TEST_F(registry_test, the_values_survive_a_restart)
{
    set_current_project_name("Velkran", "after restart");
    set_projects_root("Velkran", "/projects");
    test::child_process next_run("registry_peer.reads_the_project", {"KREL_REGISTRY_DIR=" + folder.path(),
                                                                     "KREL_TEST_PEER_DIR=" + folder.path()});
    EXPECT_EQ(next_run.wait(10000), 0) << next_run.output();
    EXPECT_EQ(test::read_text_file(folder.file("read")), "after restart|/projects");
}

} // namespace
} // namespace krel::system
