#include "krel/system/process_control.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace krel::system
{
namespace
{

class process_control_test : public test::log_capture
{
  protected:
    size_t count_logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find(text) != std::string::npos;
        return n;
    }
};

// A child process that only waits, killed at the end of the test.
class idle_child
{
  public:
    explicit idle_child(std::vector<std::string> command)
    {
        std::vector<char*> argv;
        for (auto& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~idle_child()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

uint64_t affinity_of(pid_t pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(pid, sizeof(set), &set);
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= uint64_t(1) << cpu;
    return mask;
}

TEST(affinity_split, gives_the_highest_cores_to_the_program_and_processor_zero_to_nobody)
{
    struct
    {
        uint32_t threads;
        int32_t reserved;
        uint64_t available, others, own;
    } cases[] = {
        {8, 4, 0xFE, 0x0E, 0xF0},
        {3, 2, 0x06, 0x00, 0x06},
        {4, 9, 0x0E, 0x00, 0x0E}, // more reserved than available: all to the program's side of the split
        {8, 0, 0xFE, 0xFE, 0x00},
    };
    for (const auto& c : cases)
    {
        const affinity_split split = split_processors(c.threads, c.reserved);
        EXPECT_EQ(split.available, c.available) << c.threads << "/" << c.reserved;
        EXPECT_EQ(split.others, c.others) << c.threads << "/" << c.reserved;
        EXPECT_EQ(split.own, c.own) << c.threads << "/" << c.reserved;
    }
    EXPECT_EQ(get_reserved_core_count(8), 4);
    EXPECT_EQ(get_reserved_core_count(6), 4);
    EXPECT_EQ(get_reserved_core_count(3), 2);
    EXPECT_EQ(get_reserved_core_count(2), 0);
    EXPECT_EQ(format_affinity_mask(0xF0), std::string(56, '0') + "11110000 - counts : 4");
}

TEST_F(process_control_test, names_processes_by_their_executable)
{
    EXPECT_EQ(get_process_name(getpid()), "krel_system_tests");
    idle_child sleeper({"sleep", "30"});
    ASSERT_GT(sleeper.pid(), 0);
    // The child carries this program's name until it has executed "sleep".
    EXPECT_TRUE(test::wait_until([&] { return get_process_name(sleeper.pid()) == "sleep"; }, 10000));
    EXPECT_EQ(get_process_name(0), "");
    EXPECT_EQ(get_process_name(999999999), "");
    EXPECT_TRUE(messages_at(log_level_warning).empty());
}

TEST_F(process_control_test, splits_the_cores_between_the_program_and_the_rest)
{
    const uint32_t n = std::thread::hardware_concurrency();
    const uint64_t allowed = affinity_of(getpid());
    const affinity_split split = split_processors(n, 2);
    if (n < 4 || (split.own & allowed) == 0 || (split.others & allowed) == 0)
        GTEST_SKIP() << "too few processors for a split";

    idle_child program({"sleep", "30"});
    idle_child other({"tail", "-f", "/dev/null"});
    ASSERT_TRUE(test::wait_until([&] { return get_process_name(program.pid()) == "sleep"; }, 10000));
    ASSERT_TRUE(test::wait_until([&] { return get_process_name(other.pid()) == "tail"; }, 10000));
    set_process_lister([&] { return std::vector<int32_t>{0, program.pid(), other.pid()}; });

    set_all_process_affinity("Sleep", 2);
    EXPECT_EQ(affinity_of(program.pid()), split.own & allowed);
    EXPECT_EQ(affinity_of(other.pid()), split.others & allowed);
    EXPECT_TRUE(logged("Num Cores reported : " + std::to_string(n)));
    EXPECT_TRUE(logged("Sleep Affinity : " + format_affinity_mask(split.own)));
    EXPECT_TRUE(logged("Affinity set to 3 processes."));

    // No reserved cores: everyone gets every processor again.
    set_all_process_affinity("Sleep", 0);
    EXPECT_EQ(affinity_of(program.pid()), allowed);
    EXPECT_EQ(affinity_of(other.pid()), allowed);
    set_process_lister(nullptr);
}

// Machines of every size split the same way, whatever this one has: the
// processor count and the setter are the test's, the processes real.
TEST_F(process_control_test, every_machine_size_is_split_between_the_program_and_the_rest)
{
    idle_child program({"sleep", "30"});
    idle_child other({"tail", "-f", "/dev/null"});
    ASSERT_TRUE(test::wait_until([&] { return get_process_name(program.pid()) == "sleep"; }, 10000));
    ASSERT_TRUE(test::wait_until([&] { return get_process_name(other.pid()) == "tail"; }, 10000));
    set_process_lister([&] { return std::vector<int32_t>{0, program.pid(), other.pid()}; });
    std::map<int32_t, uint64_t> set;
    set_affinity_setter(
        [&](int32_t id, uint64_t mask)
        {
            set[id] = mask;
            return true;
        });
    const struct
    {
        uint32_t processors;
        int32_t reserved;
        uint64_t own, others;
    } cases[] = {
        {3, 1, 0b100, 0b010}, // the smallest split: one processor each
        {4, 2, 0b1100, 0b0010},  {8, get_reserved_core_count(8), 0xF0, 0x0E},
        {2, 2, 0b10, 0}, // nothing left for the others
        {16, 4, 0xF000, 0x0FFE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, " + std::to_string(c.reserved) +
                     " reserved");
        set.clear();
        set_processor_count(c.processors);
        set_all_process_affinity("Sleep", c.reserved);
        EXPECT_EQ(set.size(), 2u); // never process 0
        EXPECT_EQ(set[program.pid()], c.own);
        EXPECT_EQ(set[other.pid()], c.others);
        EXPECT_TRUE(logged("Num Cores reported : " + std::to_string(c.processors)));
    }
    set_all_process_affinity("Sleep", 0);
    EXPECT_EQ(set[program.pid()], ~uint64_t(0));
    EXPECT_EQ(set[other.pid()], ~uint64_t(0));
    set_processor_count(0);
    set_affinity_setter(nullptr);
    set_process_lister(nullptr);
}

TEST_F(process_control_test, repeated_failures_are_reported_once_per_second)
{
    EXPECT_FALSE(set_process_affinity(999999999, 0xFF));
    EXPECT_FALSE(set_process_affinity(999999999, 0xFF));
    EXPECT_EQ(count_logged("set_process_affinity() - Unable to Open Process Handle :"), 1u);
    EXPECT_TRUE(logged("(Note: This issue may have been triggered several times.)"));

    // An empty mask cannot be applied.
    EXPECT_FALSE(set_process_affinity(getpid(), 0));
    EXPECT_TRUE(logged(
        "set_process_affinity() - Unable to Set Process Affinity Mask for process : krel_system_tests"));
}

} // namespace
} // namespace krel::system
