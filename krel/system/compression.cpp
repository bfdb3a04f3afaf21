#include "krel/system/compression.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/system/base64.h"
#include "krel/win32/error_string.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace krel::system
{

namespace
{

constexpr uint64_t zip32_limit = 0xFFFFFFFFull;
std::atomic<uint64_t> zip64_threshold{zip32_limit};

} // namespace

void detail::set_zip64_threshold(uint64_t threshold)
{
    zip64_threshold = threshold;
}

int32_t compress_to_stream(std::istream& source, std::string& destination, int level, uint8_t* work_buffer,
                           size_t chunk_size, bool raw)
{
    if (chunk_size == 0)
        return Z_BUF_ERROR;
    std::unique_ptr<char[]> input(new char[chunk_size]);
    std::unique_ptr<uint8_t[]> own_output;
    uint8_t* output = work_buffer;
    if (output == nullptr)
    {
        own_output.reset(new uint8_t[chunk_size]);
        output = own_output.get();
    }
    source.clear();
    source.seekg(0);

    z_stream stream{};
    const int started = raw ? deflateInit2(&stream, level, Z_DEFLATED, -15, 1, Z_DEFAULT_STRATEGY)
                            : deflateInit(&stream, level);
    if (started != Z_OK)
        return started;
    int flush = Z_NO_FLUSH;
    do
    {
        size_t got = 0;
        if (source.good())
        {
            source.read(input.get(), std::streamsize(chunk_size));
            got = size_t(source.gcount());
        }
        flush = got < chunk_size ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(input.get());
        stream.avail_in = uInt(got);
        do
        {
            stream.next_out = output;
            stream.avail_out = uInt(chunk_size);
            deflate(&stream, flush);
            destination.append(reinterpret_cast<const char*>(output), chunk_size - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    return deflateEnd(&stream);
}

std::string get_zip_member_name(const std::string& path)
{
    std::string name = path;
    if (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'))
        name = name.substr(3);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // Relative to the archive's root: no leading "/", no "." and no ".."
    // (which would lead an extraction out of its folder).
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size())
    {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? name.size() + 1 : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

const std::string& get_zip_extension()
{
    static const std::string extension = ".zip";
    return extension;
}

namespace
{

void put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// A member's date and time as the format stores them: years 1980 to 2107 in
// seven bits. Earlier dates become 1 January 1980; later ones the last moment
// the format holds, rather than wrapping to a date 128 years back.
struct dos_stamp
{
    uint16_t time;
    uint16_t date;
};

dos_stamp dos_stamp_of(const timing::date_time& t)
{
    if (t.year_ < 1980)
        return {uint16_t(t.hour_ * 2048 + t.minute_ * 32 + t.second_ / 2), uint16_t(0 * 512 + 1 * 32 + 1)};
    if (t.year_ > 2107)
        return {uint16_t(23 * 2048 + 59 * 32 + 58 / 2), uint16_t(127 * 512 + 12 * 32 + 31)};
    return {uint16_t(t.hour_ * 2048 + t.minute_ * 32 + t.second_ / 2),
            uint16_t((t.year_ - 1980) * 512 + t.month_ * 32 + t.day_)};
}

bool has_high_bytes(const std::string& text)
{
    for (const unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

// Writes and checks; remembers the first failure.
struct archive_file
{
    FILE* file = nullptr;
    bool failed = false;

    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    void write(const void* data, size_t size)
    {
        if (!failed && size != 0 && std::fwrite(data, 1, size, file) != size)
            failed = true;
    }
    uint64_t position()
    {
        const off_t p = ftello(file);
        if (p < 0)
            failed = true;
        return uint64_t(p < 0 ? 0 : p);
    }
    void seek(uint64_t position)
    {
        if (!failed && fseeko(file, off_t(position), SEEK_SET) != 0)
            failed = true;
    }
    // Moves past `size` bytes that read as zeros: a hole where the file
    // system keeps them (the records written after it fill in the size).
    void skip_zeros(uint64_t size)
    {
        if (!failed && size != 0 && fseeko(file, off_t(size), SEEK_CUR) != 0)
            failed = true;
    }
};

// The CRC-32 of data whose CRC is `crc` followed by `length` zero bytes, in
// steps of doubling runs, without touching the bytes.
uLong crc32_append_zeros(uLong crc, uint64_t length)
{
    uLong run = crc32(0, reinterpret_cast<const Bytef*>("\0"), 1); // the CRC of 2^k zeros, k = 0 first
    for (uint64_t size = 1; length != 0; size <<= 1, length >>= 1)
    {
        if (length & 1)
            crc = crc32_combine(crc, run, z_off_t(size));
        if (length > 1)
            run = crc32_combine(run, run, z_off_t(size));
    }
    return crc;
}

// Streams members' data into the archive. The buffers and the deflate state
// are made once per archive, not per member: archives of tens of thousands of
// small files are common.
class member_writer
{
  public:
    explicit member_writer(archive_file& archive) : archive_(archive) {}
    ~member_writer()
    {
        if (deflating_)
            deflateEnd(&stream_);
    }
    member_writer(const member_writer&) = delete;
    member_writer& operator=(const member_writer&) = delete;

    // False on a read or write failure. Fills crc and the two sizes.
    bool write(FILE* source, zip_entry& entry)
    {
        if (!input_)
            input_.reset(new uint8_t[chunk]);
        const bool ok = entry.method == zip_stored_method ? write_stored(fileno(source), entry)
                                                          : write_deflated(source, entry);
        return ok && !archive_.failed;
    }

  private:
    static constexpr size_t chunk = 1 << 20;

    // Copied as they are; runs the source holds as holes (a sparse file) are
    // not read but skipped, in the source and in the archive.
    bool write_stored(int fd, zip_entry& entry)
    {
        const uint64_t size = entry.uncompressed_size;
        uLong crc = crc32(0, nullptr, 0);
        uint64_t offset = 0;
        bool ended = false; // the source ended early (it shrank) or failed
        bool ok = true;
        while (!ended && offset < size && !archive_.failed)
        {
            off_t data = lseek(fd, off_t(offset), SEEK_DATA);
            if (data < 0)
                data = errno == ENXIO ? off_t(size) : off_t(offset); // all hole, or no hole support
            const uint64_t hole_end = std::min<uint64_t>(uint64_t(data), size);
            if (hole_end > offset)
            {
                crc = crc32_append_zeros(crc, hole_end - offset);
                archive_.skip_zeros(hole_end - offset);
                offset = hole_end;
                continue;
            }
            const off_t hole = lseek(fd, off_t(offset), SEEK_HOLE);
            const uint64_t data_end = hole < 0 ? size : std::min<uint64_t>(uint64_t(hole), size);
            while (offset < data_end && !archive_.failed)
            {
                const ssize_t got = pread(
                    fd, input_.get(), size_t(std::min<uint64_t>(chunk, data_end - offset)), off_t(offset));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    ok = got == 0;
                    ended = true;
                    break;
                }
                crc = crc32(crc, input_.get(), uInt(got));
                archive_.write(input_.get(), size_t(got));
                offset += uint64_t(got);
            }
        }
        entry.crc = uint32_t(crc);
        entry.uncompressed_size = entry.compressed_size = offset;
        return ok;
    }

    bool write_deflated(FILE* source, zip_entry& entry)
    {
        if (!output_)
            output_.reset(new uint8_t[chunk]);
        const int started = deflating_ ? deflateReset(&stream_)
                                       : deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                                                      Z_DEFAULT_STRATEGY);
        if (started != Z_OK)
            return false;
        deflating_ = true;
        uLong crc = crc32(0, nullptr, 0);
        uint64_t read_total = 0;
        uint64_t written_total = 0;
        bool ok = true;
        int flush = Z_NO_FLUSH;
        do
        {
            const size_t got = std::fread(input_.get(), 1, chunk, source);
            if (std::ferror(source))
            {
                ok = false;
                break;
            }
            crc = crc32(crc, input_.get(), uInt(got));
            read_total += got;
            flush = got < chunk ? Z_FINISH : Z_NO_FLUSH;
            stream_.next_in = input_.get();
            stream_.avail_in = uInt(got);
            do
            {
                stream_.next_out = output_.get();
                stream_.avail_out = uInt(chunk);
                deflate(&stream_, flush);
                const size_t produced = chunk - stream_.avail_out;
                archive_.write(output_.get(), produced);
                written_total += produced;
            } while (stream_.avail_out == 0);
        } while (flush != Z_FINISH && !archive_.failed);
        entry.crc = uint32_t(crc);
        entry.uncompressed_size = read_total;
        entry.compressed_size = written_total;
        return ok;
    }

    archive_file& archive_;
    std::unique_ptr<uint8_t[]> input_;
    std::unique_ptr<uint8_t[]> output_;
    z_stream stream_{};
    bool deflating_ = false;
};

} // namespace

bool write_zip(int32_t method, const std::string& archive_path, const std::vector<std::string>& files)
{
    return write_zip(method, archive_path, files, std::string());
}

bool write_zip(int32_t method, const std::string& archive_path, const std::vector<std::string>& files,
               const std::string& base_folder)
{
    if (method != zip_deflate_method && method != zip_stored_method)
    {
        log_stream::error() << "write_zip : unsupported compression method " << method;
        return false;
    }
    const uint64_t threshold = zip64_threshold;
    const std::set<std::string> paths(files.begin(), files.end());

    atomic_file output(file_utils::to_native_path(archive_path));
    archive_file archive;
    archive.file = output.file();
    if (archive.file == nullptr)
        return false;
    auto fail = [&](const std::string& why)
    {
        log_stream::error() << "write_zip : " << archive_path << " not written : " << why;
        return false;
    };

    std::vector<zip_entry> entries;
    std::set<std::string> names;
    member_writer members(archive);
    for (const auto& path : paths)
    {
        zip_entry entry;
        entry.name = get_zip_member_name(path);
        entry.path = path;
        entry.method = method;
        // Two paths that come to one name (".." resolved) are one member.
        if (entry.name.empty() || !names.insert(entry.name).second)
            continue;
        const std::string read_from = base_folder.empty() ? path : base_folder + "/" + path;
        FILE* source = file_utils::open_file(read_from, "rb");
        struct stat st
        {
        };
        if (source == nullptr || fstat(fileno(source), &st) != 0 || S_ISDIR(st.st_mode))
        {
            log_stream::warning() << "write_zip : cannot read " << path << ", not archived";
            if (source != nullptr)
                std::fclose(source);
            continue;
        }
        const time_t modified = st.st_mtim.tv_sec;
        std::tm local{};
        localtime_r(&modified, &local);
        entry.time = timing::date_time(int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1),
                                       int16_t(local.tm_mday), int16_t(local.tm_wday), int16_t(local.tm_hour),
                                       int16_t(local.tm_min), int16_t(local.tm_sec), 0);
        entry.header_offset = archive.position();
        entry.uncompressed_size = uint64_t(st.st_size);
        // The local header says ZIP64 when the data might reach the limit;
        // the stored data can exceed the file's size by deflate's overhead.
        const uint64_t bound = method == zip_stored_method
                                   ? entry.uncompressed_size
                                   : uint64_t(deflateBound(nullptr, uLong(entry.uncompressed_size)));
        const bool local_zip64 = entry.uncompressed_size >= threshold || bound >= threshold;

        std::string header;
        put32(header, 0x04034B50);
        put16(header, local_zip64 ? 45 : 20);
        put16(header, has_high_bytes(entry.name) ? 0x0800 : 0);
        put16(header, uint32_t(entry.method));
        put16(header, dos_stamp_of(entry.time).time);
        put16(header, dos_stamp_of(entry.time).date);
        put32(header, 0); // crc and sizes follow once the data is written
        put32(header, local_zip64 ? 0xFFFFFFFFu : 0);
        put32(header, local_zip64 ? 0xFFFFFFFFu : 0);
        put16(header, uint32_t(entry.name.size()));
        put16(header, local_zip64 ? 20 : 0);
        header += entry.name;
        if (local_zip64)
        {
            put16(header, 0x0001);
            put16(header, 16);
            put64(header, 0);
            put64(header, 0);
        }
        archive.write(header);
        const uint64_t data_start = entry.header_offset + header.size();
        const bool written = members.write(source, entry);
        std::fclose(source);
        if (!written)
            return fail(archive.failed ? win32::get_last_error_string() : "cannot read " + path);
        if (!local_zip64 && (entry.uncompressed_size >= threshold || entry.compressed_size >= threshold))
            return fail(path + " grew past 4 GiB while it was archived");
        const uint64_t end = archive.position();
        std::string sizes;
        put32(sizes, entry.crc);
        put32(sizes, local_zip64 ? 0xFFFFFFFFu : uint32_t(entry.compressed_size));
        put32(sizes, local_zip64 ? 0xFFFFFFFFu : uint32_t(entry.uncompressed_size));
        archive.seek(entry.header_offset + 14);
        archive.write(sizes);
        if (local_zip64)
        {
            std::string extra;
            put64(extra, entry.uncompressed_size);
            put64(extra, entry.compressed_size);
            archive.seek(data_start - 16);
            archive.write(extra);
        }
        archive.seek(end);
        if (archive.failed)
            return fail(win32::get_last_error_string());
        entries.push_back(std::move(entry));
    }

    const uint64_t directory_start = archive.position();
    for (const auto& entry : entries)
    {
        const bool big_uncompressed = entry.uncompressed_size >= threshold;
        const bool big_compressed = entry.compressed_size >= threshold;
        const bool big_offset = entry.header_offset >= threshold;
        std::string extra;
        if (big_uncompressed)
            put64(extra, entry.uncompressed_size);
        if (big_compressed)
            put64(extra, entry.compressed_size);
        if (big_offset)
            put64(extra, entry.header_offset);
        const bool zip64 = !extra.empty();
        std::string header;
        put32(header, 0x02014B50);
        // Made on Unix: readers take the name's bytes as the local header
        // has them (made on MS-DOS, unzip converts them from the OEM code
        // page and finds the local name different).
        put16(header, (3u << 8) | (zip64 ? 45u : 20u));
        put16(header, zip64 ? 45 : 20);
        put16(header, has_high_bytes(entry.name) ? 0x0800 : 0);
        put16(header, uint32_t(entry.method));
        put16(header, dos_stamp_of(entry.time).time);
        put16(header, dos_stamp_of(entry.time).date);
        put32(header, entry.crc);
        put32(header, big_compressed ? 0xFFFFFFFFu : uint32_t(entry.compressed_size));
        put32(header, big_uncompressed ? 0xFFFFFFFFu : uint32_t(entry.uncompressed_size));
        put16(header, uint32_t(entry.name.size()));
        put16(header, zip64 ? uint32_t(extra.size() + 4) : 0);
        put16(header, 0); // comment
        put16(header, 0); // disk
        put16(header, 0); // internal attributes
        put32(header, 0); // external attributes
        put32(header, big_offset ? 0xFFFFFFFFu : uint32_t(entry.header_offset));
        header += entry.name;
        if (zip64)
        {
            put16(header, 0x0001);
            put16(header, uint32_t(extra.size()));
            header += extra;
        }
        archive.write(header);
        if (archive.failed)
            return fail(win32::get_last_error_string());
    }
    const uint64_t directory_end = archive.position();
    const uint64_t directory_size = directory_end - directory_start;
    const uint64_t count = entries.size();
    const bool zip64_end = count >= 0xFFFF || directory_size >= threshold || directory_start >= threshold;
    std::string end;
    if (zip64_end)
    {
        put32(end, 0x06064B50);
        put64(end, 44);
        put16(end, 45);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directory_size);
        put64(end, directory_start);
        put32(end, 0x07064B50);
        put32(end, 0);
        put64(end, directory_end);
        put32(end, 1);
    }
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count >= 0xFFFF ? 0xFFFF : uint32_t(count));
    put16(end, count >= 0xFFFF ? 0xFFFF : uint32_t(count));
    put32(end, zip64_end && directory_size >= threshold ? 0xFFFFFFFFu : uint32_t(directory_size));
    put32(end, zip64_end && directory_start >= threshold ? 0xFFFFFFFFu : uint32_t(directory_start));
    put16(end, 0);
    archive.write(end);
    if (archive.failed || !output.commit())
        return fail(win32::get_last_error_string());
    return true;
}

std::string unpack_text(const std::string& packed)
{
    constexpr size_t block = 262'144;
    std::string result;
    std::unique_ptr<uint8_t[]> output(new uint8_t[block]);
    for (const auto& piece : string_utils::split(packed, '*'))
    {
        std::vector<unsigned char> decoded;
        decode_base64(piece, decoded, true); // line breaks and other bytes are skipped
        std::string data(decoded.begin(), decoded.end());
        for (char& c : data)
            c = char(uint8_t(c) ^ packed_text_mask);
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            continue;
        int status = Z_OK;
        for (size_t offset = 0; offset < data.size() && status == Z_OK; offset += block)
        {
            stream.next_in = reinterpret_cast<Bytef*>(data.data() + offset);
            stream.avail_in = uInt(std::min(block, data.size() - offset));
            do
            {
                stream.next_out = output.get();
                stream.avail_out = uInt(block);
                status = inflate(&stream, Z_NO_FLUSH);
                result.append(reinterpret_cast<const char*>(output.get()), block - stream.avail_out);
                if (status == Z_BUF_ERROR && stream.avail_in == 0)
                    status = Z_OK; // this slice is used up; the next one goes on
            } while (stream.avail_out == 0 && status == Z_OK);
        }
        if (status != Z_STREAM_END)
            log_stream::warning() << "unpack_text : a packed piece is damaged; " << stream.total_out
                                  << " bytes of it were kept";
        inflateEnd(&stream);
    }
    for (char& c : result)
        if (c == '\r')
            c = '\n';
    return result;
}

} // namespace krel::system
