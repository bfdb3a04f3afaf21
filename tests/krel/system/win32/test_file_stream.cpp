#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/win32/file_utils_win32.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace krel::system
{
namespace
{

constexpr uint64_t MiB = 1024 * 1024;

struct free_deleter
{
    void operator()(uint8_t* p) const { std::free(p); }
};
using aligned_bytes = std::unique_ptr<uint8_t, free_deleter>;

aligned_bytes make_aligned(size_t size)
{
    void* p = nullptr;
    EXPECT_EQ(posix_memalign(&p, 4096, size), 0);
    return aligned_bytes(static_cast<uint8_t*>(p));
}

std::string read_all(const std::string& path) { return test::read_file(path); }

// Folders on a disk file system (direct I/O works) and on tmpfs (it is
// refused, the streams fall back to the cache).
class file_stream_test : public test::log_capture, public ::testing::WithParamInterface<std::string>
{
protected:
    test::temp_folder folder_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(file_systems, file_stream_test, ::testing::Values("/tmp", "/dev/shm"),
                         [](const auto& info) { return info.param == "/tmp" ? "disk" : "tmpfs"; });

TEST_P(file_stream_test, blocking_read_past_the_end_reads_the_rest_then_nothing)
{
    const auto bytes = test::pattern_bytes(100);
    test::write_bytes(folder_ / "a.bin", bytes);
    ifile_stream in;
    ASSERT_TRUE(in.open(folder_ / "a.bin", open_mode_read));
    EXPECT_EQ(in.size(), 100u);
    std::vector<uint8_t> buffer(150, 0xEE);
    in.read(buffer.data(), 40);
    EXPECT_EQ(in.gcount(), 40u);
    EXPECT_TRUE(in.good());
    in.read(buffer.data() + 40, 110);
    EXPECT_EQ(in.gcount(), 60u);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.tellg(), 100u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    in.read(buffer.data(), 10);
    EXPECT_EQ(in.gcount(), 60u);

    // Seeking from the end does nothing until the state is cleared; seeking to
    // a position works in any state.
    in.seekg(-10, 2);
    EXPECT_EQ(in.tellg(), 100u);
    in.clear();
    in.seekg(-10, 2);
    EXPECT_EQ(in.tellg(), 90u);
    in.read(buffer.data(), 50);
    EXPECT_TRUE(in.eof());
    in.seekg(uint64_t(5));
    EXPECT_EQ(in.tellg(), 5u);
}

TEST_P(file_stream_test, threaded_read_of_32_mib_uses_three_readers_and_keeps_the_position)
{
    const auto bytes = test::pattern_bytes(40 * MiB);
    test::write_bytes(folder_ / "big.bin", bytes);
    ifile_stream in;
    ASSERT_TRUE(in.open(folder_ / "big.bin", open_mode_threaded | open_mode_read,
                        file_flag_overlapped | file_flag_no_buffering));
    EXPECT_TRUE(in.get_async_threaded());
    auto buffer = make_aligned(40 * MiB);
    in.seekg(uint64_t(4096));
    in.read_async(buffer.get(), 32 * MiB);
    in.wait_async();
    EXPECT_EQ(in.get_reader_count(), 3u);
    EXPECT_EQ(in.gcount(), 32 * MiB);
    EXPECT_EQ(in.tellg(), 4096u);
    EXPECT_EQ(std::memcmp(buffer.get(), bytes.data() + 4096, 32 * MiB), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_P(file_stream_test, equal_threaded_reads_keep_their_threads)
{
    const auto bytes = test::pattern_bytes(41 * MiB, 7);
    test::write_bytes(folder_ / "big.bin", bytes);
    ifile_stream in;
    ASSERT_TRUE(in.open(folder_ / "big.bin", 0x21, file_flag_overlapped | file_flag_no_buffering));
    // An unaligned buffer and offset go through the cache, with the same bytes.
    std::vector<uint8_t> buffer(40 * MiB + 1);
    for (int i = 0; i < 2; ++i)
    {
        in.seekg(uint64_t(1000 + i));
        in.read_async(buffer.data() + 1, 40 * MiB);
        in.wait_async();
        EXPECT_EQ(in.gcount(), 40 * MiB);
        EXPECT_EQ(std::memcmp(buffer.data() + 1, bytes.data() + 1000 + i, 40 * MiB), 0);
    }
    EXPECT_EQ(in.get_reader_count(), 3u);
    EXPECT_EQ(in.get_reader_threads_started(), 3u);

    in.seekg(uint64_t(0));
    in.read_async(buffer.data(), MiB);
    in.wait_async();
    EXPECT_EQ(in.get_reader_count(), 1u);
    EXPECT_EQ(in.get_reader_threads_started(), 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data(), MiB), 0);
}

TEST_P(file_stream_test, threaded_read_running_off_the_end)
{
    const auto bytes = test::pattern_bytes(20 * MiB);
    test::write_bytes(folder_ / "big.bin", bytes);
    ifile_stream in;
    ASSERT_TRUE(in.open(folder_ / "big.bin", 0x21, file_flag_overlapped));
    std::vector<uint8_t> buffer(40 * MiB);
    in.seekg(uint64_t(2 * MiB));
    in.read_async(buffer.data(), 40 * MiB);
    in.wait_async();
    // Reader 0 reads 16 MiB, reader 1 the 2 MiB left, reader 2 starts past the end.
    EXPECT_EQ(in.gcount(), 18 * MiB);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(logged("ifile_stream::read_thread GetOverlapped error : err=38 (0x26)"));
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 2 * MiB, 18 * MiB), 0);
}

TEST_P(file_stream_test, closing_waits_for_the_read_in_flight)
{
    const auto bytes = test::pattern_bytes(48 * MiB, 3);
    test::write_bytes(folder_ / "big.bin", bytes);
    std::vector<uint8_t> buffer(48 * MiB);
    {
        ifile_stream in;
        ASSERT_TRUE(in.open(folder_ / "big.bin", 0x21, file_flag_overlapped));
        in.read_async(buffer.data(), 48 * MiB);
        in.close();
        EXPECT_FALSE(in.is_open());
        EXPECT_EQ(in.get_reader_count(), 0u);
    }
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data(), bytes.size()), 0);
}

TEST_P(file_stream_test, overlapped_read_moves_the_position_when_waited_for)
{
    const auto bytes = test::pattern_bytes(10000);
    test::write_bytes(folder_ / "a.bin", bytes);
    ifile_stream in;
    ASSERT_TRUE(in.open(folder_ / "a.bin", open_mode_read, file_flag_overlapped));
    EXPECT_FALSE(in.get_async_threaded());
    std::vector<uint8_t> buffer(10000);
    in.read_async(buffer.data(), 6000);
    in.wait_async();
    EXPECT_EQ(in.gcount(), 6000u);
    EXPECT_EQ(in.tellg(), 6000u);
    in.read(buffer.data() + 6000, 6000); // cut to the 4000 bytes left
    EXPECT_EQ(in.gcount(), 4000u);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(buffer, bytes);
}

TEST_P(file_stream_test, a_missing_file_fails_to_open_and_says_why)
{
    ifile_stream in;
    EXPECT_FALSE(in.open(folder_ / "missing.bin", open_mode_read));
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(logged("err=2 (0x2)"));
    char c = 0;
    in.read(&c, 1);
    EXPECT_EQ(in.gcount(), 0u);

    ifile_stream folder_stream;
    EXPECT_FALSE(folder_stream.open(folder_.path(), open_mode_read));
}

TEST_P(file_stream_test, buffered_write_pads_whole_clusters_with_zeros)
{
    ofile_stream out;
    ASSERT_TRUE(out.open(folder_ / "out.bin", 0x1A, file_flag_no_buffering));
    out.set_buffer_size(50 * MiB);
    EXPECT_EQ(out.get_buffer_size(), 50 * MiB);
    // Fill the first cluster of the buffer with 0xFF so that stale bytes would show.
    const std::vector<uint8_t> ones(4096, 0xFF);
    out.write(ones.data(), ones.size());
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(out.tellp(), 4096u);

    const auto data = test::pattern_bytes(1000);
    out.write(data.data(), data.size());
    EXPECT_EQ(out.tellp(true), 4096u + 1000u);
    EXPECT_EQ(out.tellp(), 4096u);
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(out.tellp(), 8192u);
    EXPECT_EQ(out.size(), 8192u);
    out.close();

    const std::string file = read_all(folder_ / "out.bin");
    ASSERT_EQ(file.size(), 8192u);
    EXPECT_EQ(std::memcmp(file.data() + 4096, data.data(), 1000), 0);
    EXPECT_EQ(file.find_first_not_of('\0', 5096), std::string::npos);
}

TEST_P(file_stream_test, buffer_sizes_and_seeks)
{
    ofile_stream out;
    ASSERT_TRUE(out.open(folder_ / "out.bin", open_mode_write));
    out.set_buffer_size(5000);
    EXPECT_EQ(out.get_buffer_size(), 8192u);
    EXPECT_TRUE(out.seekp(100, 0));
    EXPECT_EQ(out.get_buffer_size(), 8192u);
    EXPECT_TRUE(out.seekp(uint64_t(8192)));
    EXPECT_EQ(out.get_buffer_size(), 8192u);
    EXPECT_TRUE(out.seekp(uint64_t(100)));
    EXPECT_EQ(out.get_buffer_size(), 0u);
    EXPECT_EQ(out.tellp(), 100u);
}

TEST_P(file_stream_test, large_write_after_buffered_bytes_follows_one_padded_cluster)
{
    ofile_stream out;
    ASSERT_TRUE(out.open(folder_ / "out.bin", 0x1A, file_flag_no_buffering));
    out.set_buffer_size(8192);
    const auto small = test::pattern_bytes(100, 1);
    const auto large = test::pattern_bytes(20000, 2);
    out.write(small.data(), small.size());
    out.write(large.data(), large.size());
    EXPECT_EQ(out.tellp(), 4096u + 20000u);
    // The file ends exactly after the data once its size is set.
    out.set_file_size(4096 + 20000);
    EXPECT_EQ(out.tellp(), 0u);
    EXPECT_EQ(out.size(), 24096u);
    out.close();
    const std::string file = read_all(folder_ / "out.bin");
    ASSERT_EQ(file.size(), 24096u);
    EXPECT_EQ(std::memcmp(file.data(), small.data(), 100), 0);
    EXPECT_EQ(file.substr(100, 4096 - 100), std::string(4096 - 100, '\0'));
    EXPECT_EQ(std::memcmp(file.data() + 4096, large.data(), large.size()), 0);
}

TEST_P(file_stream_test, keep_existing_appends_and_write_async_uses_the_callers_bytes)
{
    test::write_file(folder_ / "out.bin", "head");
    ofile_stream out;
    ASSERT_TRUE(out.open(folder_ / "out.bin", open_mode_keep_existing | open_mode_write, file_flag_overlapped));
    EXPECT_EQ(out.tellp(), 4u);
    const std::string tail = "-tail";
    out.write_async(tail.data(), tail.size());
    EXPECT_TRUE(out.wait_write());
    out.write("!", 1);
    EXPECT_EQ(out.size(), 10u);
    out.close();
    EXPECT_EQ(read_all(folder_ / "out.bin"), "head-tail!");

    // Without the keep bit an existing file starts anew.
    ASSERT_TRUE(out.open(folder_ / "out.bin", open_mode_write));
    out.write("x", 1);
    out.close();
    EXPECT_EQ(read_all(folder_ / "out.bin"), "x");
}

class output_failure_test : public test::log_capture
{
};

TEST_F(output_failure_test, write_failure_is_logged_and_stops_the_stream)
{
    ofile_stream out;
    ASSERT_TRUE(out.open("/dev/full", open_mode_write));
    const auto data = test::pattern_bytes(5000);
    out.write(data.data(), data.size());
    EXPECT_FALSE(out.wait_write());
    EXPECT_FALSE(out.good());
    EXPECT_TRUE(logged("failed : err=112 (0x70)"));
    EXPECT_EQ(out.tellp(), 0u);
    EXPECT_FALSE(out.flush());
}

TEST_F(output_failure_test, later_writes_never_land_at_the_failed_offset)
{
    test::temp_folder folder;
    // The process may not grow files past 8 KiB for this test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    ofile_stream out;
    ASSERT_TRUE(out.open(folder / "out.bin", open_mode_write));
    const std::vector<uint8_t> first(4096, 'a');
    const std::vector<uint8_t> second(8192, 'b');
    const std::vector<uint8_t> third(100, 'c');
    out.write(first.data(), first.size());
    out.write(second.data(), second.size());
    EXPECT_FALSE(out.wait_write());
    out.write(third.data(), third.size());
    EXPECT_FALSE(out.good());
    out.close();
    setrlimit(RLIMIT_FSIZE, &old_limit);

    const std::string file = read_all(folder / "out.bin");
    EXPECT_EQ(file.find('c'), std::string::npos);
    EXPECT_TRUE(logged("ofile_stream : write of"));
}

size_t open_descriptor_count()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(output_failure_test, input_handles_close_on_the_closer_thread)
{
    test::temp_folder folder;
    test::write_file(folder / "a.bin", "abc");
    const size_t before = open_descriptor_count();
    for (int i = 0; i < 50; ++i)
    {
        ifile_stream in;
        ASSERT_TRUE(in.open(folder / "a.bin", open_mode_read, file_flag_no_buffering));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open_descriptor_count() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(open_descriptor_count(), before);
    EXPECT_EQ(file_utils::handle_closer::instance()->pending(), 0u);
}

} // namespace
} // namespace krel::system
