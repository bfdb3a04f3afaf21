#include "krel/system/command_runner.h"
#include "tests/support/show_network.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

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

TEST(command_runner_test, a_started_tool_runs_on_while_the_caller_goes_on)
{
    test::temp_directory folder;
    const std::string gate = folder.file("gate");
    const std::string done = folder.file("done");
    command_runner runner;
    // The tool waits for a file only this test writes after start returned.
    ASSERT_TRUE(runner.start({"python3", "-c",
                              "import os, sys, time\n"
                              "while not os.path.exists(sys.argv[1]): time.sleep(0.01)\n"
                              "open(sys.argv[2], 'w').write('x')",
                              gate, done}));
    EXPECT_FALSE(std::ifstream(done).good());
    std::ofstream(gate) << "go";
    for (int k = 0; k < 1000 && !std::ifstream(done).good(); ++k)
        ::usleep(10000);
    EXPECT_TRUE(std::ifstream(done).good());
    EXPECT_FALSE(runner.start({"/no/such/program"}));
    EXPECT_FALSE(runner.start({}));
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
