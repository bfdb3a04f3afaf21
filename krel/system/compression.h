#pragma once

#include "krel/timing/date_time.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace krel::system
{

// The deflate method of ZIP members; 0 stores members unchanged.
inline constexpr int32_t zip_deflate_method = 8;
inline constexpr int32_t zip_stored_method = 0;

// One archive member while the archive is written.
struct zip_entry
{
    std::string name;          // "/"-separated, without drive or leading "/"
    std::string path;          // where the bytes are read from, as given
    timing::date_time time;    // the file's modification time (local)
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t header_offset = 0;
    int32_t method = zip_deflate_method;
};

// Deflates everything `source` yields (from its start) and appends it to
// `destination`: zlib format, or raw deflate data (window bits -15) with
// `raw`. `work_buffer` is an output block of `chunk_size` bytes, or null. The
// zlib status, 0 on success.
int32_t compress_to_stream(std::istream& source, std::string& destination, int level, uint8_t* work_buffer,
                           size_t chunk_size, bool raw);

// Writes a ZIP archive of the files (sorted, duplicates dropped; unreadable
// ones skipped). Members that need it, and archives past 65,535 members or
// 4 GiB, get the ZIP64 records. The archive is written beside its path and
// renamed into place: false, with any previous archive left whole, when it
// cannot be made completely.
bool write_zip(int32_t method, const std::string& archive_path, const std::vector<std::string>& files);
// The same with the files named relative to a base folder: members keep
// those names, bytes are read from the base folder.
bool write_zip(int32_t method, const std::string& archive_path, const std::vector<std::string>& files,
               const std::string& base_folder);
// The member name of a path: a drive prefix ("C:\") and leading separators
// dropped, "\" turned into "/".
std::string get_zip_member_name(const std::string& path);

const std::string& get_zip_extension();

// The byte every packed text is masked with.
inline constexpr uint8_t packed_text_mask = 0x5C;
// Pieces of Base64 text joined by "*", each a masked zlib stream, back to
// plain text; carriage returns become line feeds.
std::string unpack_text(const std::string& packed);

namespace detail
{
// Sizes and offsets from which the ZIP64 records are written; tests lower it
// to check those records on small files.
void set_zip64_threshold(uint64_t threshold);
} // namespace detail

} // namespace krel::system
