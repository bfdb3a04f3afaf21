#include "krel/system/command_runner.h"
#include "tests/support/show_network.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::system
{
namespace
{
TEST(command_runner_test, arguments_reach_the_program_whole_and_no_shell_reads_them)
{
    test::temp_directory folder;
    const std::string out = folder.file("out.txt");
    const std::string hostile = "a b; touch " + folder.file("pwned") + " $(id) `id` | cat";
    command_runner runner;
    EXPECT_EQ(
        runner.run({"python3", "-c", "import sys; open(sys.argv[1], 'w').write(sys.argv[2])", out, hostile}),
        0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), hostile);
    EXPECT_FALSE(std::ifstream(folder.file("pwned")).good());
    EXPECT_EQ(runner.run({"false"}), 1);
    EXPECT_EQ(runner.run({"/no/such/program"}), -1);
    EXPECT_EQ(runner.run({}), -1);
}

TEST(command_runner_test, reboot_and_power_off_go_to_the_installed_runner)
{
    auto previous = command_runner::install(std::make_unique<recording_command_runner>());
    auto& recorder = static_cast<recording_command_runner&>(command_runner::instance());
    command_runner::instance().reboot();
    command_runner::instance().power_off();
    EXPECT_EQ(recorder.runs,
              (std::vector<std::vector<std::string>>{{"systemctl", "reboot"}, {"systemctl", "poweroff"}}));
    command_runner::install(std::move(previous));
}
} // namespace
} // namespace krel::system
