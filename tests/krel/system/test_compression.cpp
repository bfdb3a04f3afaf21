#include "krel/system/compression.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace krel::system
{
namespace
{

using test::read_file;
using test::run;
using test::write_file;

class compression_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        detail::set_zip64_threshold(0xFFFFFFFFull);
        log_capture::TearDown();
    }
    // Runs a Python program with the folder as its first argument; its output.
    std::string python(const std::string& program)
    {
        write_file(folder_ / "check.py", program);
        const std::string out = folder_ / "python.out";
        // Debian's interpreter, as the install script provides it.
        const std::string interpreter =
            access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const int status =
            run(interpreter + " " + (folder_ / "check.py") + " " + folder_.path() + " > " + out + " 2>&1");
        return std::to_string(status) + ":" + read_file(out);
    }

    test::temp_folder folder_;
};

TEST_F(compression_test, deflated_streams_inflate_with_python)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    for (const bool raw : {false, true})
        for (const size_t chunk : {size_t(7), size_t(16'384)})
        {
            std::istringstream source(text);
            source.get(); // the source is read from its start regardless
            std::string compressed = "prefix";
            std::vector<uint8_t> work(chunk);
            ASSERT_EQ(
                compress_to_stream(source, compressed, 1, chunk == 7 ? work.data() : nullptr, chunk, raw), 0);
            ASSERT_EQ(compressed.substr(0, 6), "prefix");
            write_file(folder_ / "data.z", compressed.substr(6));
            write_file(folder_ / "data.txt", text);
            EXPECT_EQ(python("import sys, zlib\n"
                             "d = open(sys.argv[1] + '/data.z', 'rb').read()\n"
                             "t = open(sys.argv[1] + '/data.txt', 'rb').read()\n"
                             "print(zlib.decompress(d, " +
                             std::string(raw ? "-15" : "15") + ") == t)\n"),
                      "0:True\n")
                << "raw " << raw << " chunk " << chunk;
        }

    std::istringstream empty;
    std::string compressed;
    ASSERT_EQ(compress_to_stream(empty, compressed, -1, nullptr, 16'384, false), 0);
    write_file(folder_ / "empty.z", compressed);
    EXPECT_EQ(
        python(
            "import sys, zlib\nprint(repr(zlib.decompress(open(sys.argv[1] + '/empty.z', 'rb').read())))\n"),
        "0:b''\n");
}

TEST_F(compression_test, member_names)
{
    EXPECT_EQ(get_zip_member_name("C:\\media\\clip.mov"), "media/clip.mov");
    EXPECT_EQ(get_zip_member_name("/home/u/a.txt"), "home/u/a.txt");
    EXPECT_EQ(get_zip_member_name("rel\\b.txt"), "rel/b.txt");
    // Never a way out of the folder an archive is extracted into.
    EXPECT_EQ(get_zip_member_name("../../etc/passwd"), "etc/passwd");
    EXPECT_EQ(get_zip_member_name("./a/./b/../c.txt"), "a/c.txt");
    EXPECT_EQ(get_zip_member_name("//server/share/../x.txt"), "server/x.txt");
    EXPECT_EQ(get_zip_member_name(".."), "");
    EXPECT_EQ(get_zip_extension(), ".zip");
}

// Python's view of the archive: each member's name, size, whether its CRC is
// zlib's CRC of its bytes, and the start of the bytes.
constexpr const char* list_archive = "import sys, zipfile, zlib\n"
                                     "z = zipfile.ZipFile(sys.argv[1] + '/out.zip')\n"
                                     "print(z.testzip())\n"
                                     "for i in z.infolist():\n"
                                     "    d = z.read(i)\n"
                                     "    print(i.filename, i.file_size, i.CRC == zlib.crc32(d), d[:8])\n";

TEST_F(compression_test, archives_pass_unzip_and_python)
{
    // Windows-form paths: the drive prefix goes, "\" becomes "/".
    write_file(folder_ / "C:/b.txt", "bee");
    write_file(folder_ / "C:/a.txt", "ay");
    write_file(folder_ / "C:/sub/deep/c.txt", std::string(100000, 'c'));
    write_file(folder_ / "C:/empty.txt", "");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    const bool written = write_zip(
        zip_deflate_method, folder_ / "out.zip",
        {"C:\\b.txt", "C:\\a.txt", "C:\\b.txt", "C:\\sub\\deep\\c.txt", "C:\\empty.txt", "C:\\missing.txt"});
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(run("unzip -tqq " + (folder_ / "out.zip")), 0);
    EXPECT_EQ(python(list_archive), "0:None\n"
                                    "a.txt 2 True b'ay'\n"
                                    "b.txt 3 True b'bee'\n"
                                    "empty.txt 0 True b''\n"
                                    "sub/deep/c.txt 100000 True b'cccccccc'\n");
    EXPECT_TRUE(logged("write_zip : cannot read C:\\missing.txt, not archived"));
}

TEST_F(compression_test, an_archive_of_unreadable_paths_is_empty_but_valid)
{
    ASSERT_TRUE(write_zip(zip_deflate_method, folder_ / "out.zip", {folder_ / "none1", folder_ / "none2"}));
    EXPECT_EQ(std::filesystem::file_size(folder_ / "out.zip"), 22u);
    EXPECT_EQ(python(list_archive), "0:None\n");
}

TEST_F(compression_test, zip64_records_are_accepted)
{
    detail::set_zip64_threshold(0);
    write_file(folder_ / "x/a.bin", std::string(5000, 'a'));
    write_file(folder_ / "x/b.bin", "b");
    ASSERT_TRUE(
        write_zip(zip_deflate_method, folder_ / "out.zip", {folder_ / "x/a.bin", folder_ / "x/b.bin"}));
    EXPECT_EQ(run("unzip -tqq " + (folder_ / "out.zip")), 0);
    EXPECT_EQ(python("import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1] + '/out.zip')\n"
                     "print(z.testzip(), [(i.file_size, len(z.read(i))) for i in z.infolist()])\n"),
              "0:None [(5000, 5000), (1, 1)]\n");

    detail::set_zip64_threshold(0xFFFFFFFFull);
    ASSERT_TRUE(write_zip(zip_stored_method, folder_ / "stored.zip", {folder_ / "x/a.bin"}));
    EXPECT_EQ(run("unzip -tqq " + (folder_ / "stored.zip")), 0);
}

// Stored and deflated members with UTF-8 names, in ZIP64 form and not:
// unzip finds the local and central names alike (no warning), python reads
// them, and names that lead out of the folder come out relative.
TEST_F(compression_test, utf8_names_agree_in_both_headers_and_stay_inside_the_archive)
{
    const std::string name = "caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt";
    write_file(folder_ / ("base/" + name), "hello");
    write_file(folder_ / "base/plain.txt", "plain");
    for (const uint64_t threshold : {uint64_t(0), uint64_t(0xFFFFFFFFull)})
        for (const int32_t method : {zip_stored_method, zip_deflate_method})
        {
            SCOPED_TRACE(std::to_string(threshold) + " " + std::to_string(method));
            detail::set_zip64_threshold(threshold);
            ASSERT_TRUE(write_zip(method, folder_ / "out.zip", {name, "../base/./plain.txt"},
                                  folder_ / "base"));
            EXPECT_EQ(run("unzip -tqq " + (folder_ / "out.zip")), 0);
            EXPECT_EQ(python("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1] + '/out.zip')\n"
                             "print(z.testzip(), [(i.filename, z.read(i)) for i in z.infolist()])\n"),
                      "0:None [('base/plain.txt', b'plain'), ('caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt', b'hello')]\n");
        }
}

// A sparse file with a few written pieces and holes between them.
void write_sparse(const std::string& path, uint64_t size,
                  const std::vector<std::pair<uint64_t, std::string>>& pieces)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    for (const auto& [offset, bytes] : pieces)
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

// Stored members keep a source's holes as holes; the CRC of the zeros in them
// is computed, not read. Checked by unzip, which reads every byte.
TEST_F(compression_test, stored_sparse_members_keep_their_bytes_and_crc)
{
    const uint64_t size = (48ull << 20) + 3;
    write_sparse(folder_ / "sparse.bin", size,
                 {{0, "head"}, {(16ull << 20) - 2, std::string(70000, 'm')}, {size - 4, "tail"}});
    write_sparse(folder_ / "holes.bin", 5ull << 20, {});
    write_file(folder_ / "plain.txt", std::string(3 << 20, 'p'));
    const std::vector<std::string> files = {folder_ / "sparse.bin", folder_ / "holes.bin",
                                            folder_ / "plain.txt"};
    ASSERT_TRUE(write_zip(zip_stored_method, folder_ / "stored.zip", files));
    EXPECT_EQ(run("unzip -tqq " + (folder_ / "stored.zip")), 0);
    EXPECT_EQ(
        python("import sys, zipfile, zlib\n"
               "z = zipfile.ZipFile(sys.argv[1] + '/stored.zip')\n"
               "for i in z.infolist():\n"
               "    data = open(sys.argv[1] + '/' + i.filename.split('/')[-1], 'rb').read()\n"
               "    print(i.filename.split('/')[-1], i.file_size == len(data), i.CRC == zlib.crc32(data),\n"
               "          z.read(i) == data)\n"),
        "0:holes.bin True True True\nplain.txt True True True\nsparse.bin True True True\n");
}

// A member past 4 GiB and one after it at an offset past 4 GiB: real ZIP64
// records (sizes, offset, end of directory), read by Python's zipfile. The
// big member is a stored sparse file, so the archive costs a few extents.
TEST_F(compression_test, a_member_over_4_gib_is_written_as_zip64)
{
    const uint64_t size = (4ull << 30) + 1000;
    write_sparse(folder_ / "big.bin", size, {{0, "head"}, {2ull << 30, "middle"}, {size - 4, "tail"}});
    write_file(folder_ / "small.txt", "after the big one");
    ASSERT_TRUE(
        write_zip(zip_stored_method, folder_ / "out.zip", {folder_ / "big.bin", folder_ / "small.txt"}));
    EXPECT_EQ(python("import sys, zipfile, zlib\n"
                     "path = sys.argv[1] + '/out.zip'\n"
                     "z = zipfile.ZipFile(path)\n"
                     "big, small = z.infolist()\n"
                     "size = " +
                     std::to_string(size) +
                     "\n"
                     "pieces = [(0, b'head'), (2 << 30, b'middle'), (size - 4, b'tail')]\n"
                     "zero, crc, at = memoryview(bytes(1 << 26)), 0, 0\n"
                     "for offset, data in pieces + [(size, b'')]:\n"
                     "    while at < offset:\n"
                     "        n = min(offset - at, len(zero))\n"
                     "        crc, at = zlib.crc32(zero[:n], crc), at + n\n"
                     "    crc, at = zlib.crc32(data, crc), at + len(data)\n"
                     "print(big.file_size, big.compress_size == big.file_size, big.CRC == crc, big.extra[:2] "
                     "== b'\\x01\\x00')\n"
                     "print(small.header_offset > 2**32, small.extra[:2] == b'\\x01\\x00', z.read(small))\n"
                     "with z.open(big) as member:\n"
                     "    print(member.read(4))\n"
                     "archive = open(path, 'rb')\n"
                     "archive.seek(-200, 2)\n"
                     "tail = archive.read()\n"
                     "print(b'PK\\x06\\x06' in tail, b'PK\\x06\\x07' in tail)\n"),
              "0:" + std::to_string(size) +
                  " True True True\n"
                  "True True b'after the big one'\n"
                  "b'head'\n"
                  "True True\n");
    EXPECT_EQ(run("unzip -lqq " + (folder_ / "out.zip") + " > /dev/null"), 0);
}

// Dates are stored in seven bits of years from 1980: later ones are held at
// the last moment the format can say, never wrapped to a date 128 years back.
TEST_F(compression_test, member_dates_past_2107_are_held_at_the_last_one_the_format_holds)
{
    const struct
    {
        const char* name;
        int year;
        const char* stored;
    } cases[] = {
        {"y1970.txt", 1970, "(1980, 1, 1)"},
        {"y2024.txt", 2024, "(2024, 6, 15, 12, 30, 20)"},
        {"y2107.txt", 2107, "(2107, 6, 15, 12, 30, 20)"},
        {"y2108.txt", 2108, "(2107, 12, 31, 23, 59, 58)"},
        {"y2150.txt", 2150, "(2107, 12, 31, 23, 59, 58)"},
    };
    std::vector<std::string> files;
    std::string expected = "0:";
    for (const auto& c : cases)
    {
        files.push_back(folder_ / c.name);
        write_file(files.back(), c.name);
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = 5;
        local.tm_mday = 15;
        local.tm_hour = 12;
        local.tm_min = 30;
        local.tm_sec = 21;
        local.tm_isdst = -1;
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, files.back().c_str(), times, 0), 0);
        expected += std::string(c.name) + " " + c.stored + "\n";
    }
    ASSERT_TRUE(write_zip(zip_deflate_method, folder_ / "dates.zip", files));
    EXPECT_EQ(python("import sys, zipfile\n"
                     "for i in zipfile.ZipFile(sys.argv[1] + '/dates.zip').infolist():\n"
                     "    t = i.date_time\n"
                     "    print(i.filename.split('/')[-1], t[:3] if t[0] == 1980 else t)\n"),
              expected);
}

TEST_F(compression_test, a_failed_archive_leaves_the_previous_one_whole)
{
    write_file(folder_ / "out.zip", "previous archive");
    std::string noise(200000, '\0');
    uint32_t state = 1;
    for (char& ch : noise)
        ch = char((state = state * 1664525 + 1013904223) >> 24);
    write_file(folder_ / "noise.bin", noise);
    EXPECT_FALSE(write_zip(3, folder_ / "out.zip", {folder_ / "noise.bin"}));

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = write_zip(zip_deflate_method, folder_ / "out.zip", {folder_ / "noise.bin"});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(folder_ / "out.zip"), "previous archive");
    EXPECT_TRUE(logged("write_zip : " + (folder_ / "out.zip") + " not written"));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u); // no temporary left

    EXPECT_FALSE(write_zip(zip_deflate_method, folder_ / "no/such/folder/out.zip", {folder_ / "noise.bin"}));
}

TEST_F(compression_test, packed_texts_unpack)
{
    // Packed the way the program's texts are: zlib, masked, Base64 with line
    // breaks, pieces joined by "*".
    const std::string packed =
        python("import base64, zlib\n"
               "def pack(t):\n"
               "    d = bytes(b ^ 0x5C for b in zlib.compress(t.encode()))\n"
               "    return base64.encodebytes(d).decode()\n"
               "print(pack('void main()\\r\\n{' + 'x' * 300000) + '*' + pack('}\\n'), end='')\n");
    ASSERT_EQ(packed.substr(0, 2), "0:");
    EXPECT_EQ(unpack_text(packed.substr(2)), "void main()\n\n{" + std::string(300000, 'x') + "}\n");

    const std::string single = python("import base64, zlib\n"
                                      "d = bytes(b ^ 0x5C for b in zlib.compress(b'one piece'))\n"
                                      "print(base64.b64encode(d).decode(), end='')\n");
    EXPECT_EQ(unpack_text(single.substr(2)), "one piece");
    EXPECT_TRUE(messages().empty());

    // A damaged piece keeps what could be decoded.
    EXPECT_EQ(unpack_text("@@@@"), "");
    EXPECT_TRUE(logged("unpack_text : a packed piece is damaged"));
    EXPECT_EQ(unpack_text(""), "");
}

} // namespace
} // namespace krel::system
