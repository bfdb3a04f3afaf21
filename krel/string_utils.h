#pragma once

#include "krel/krel_assert.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace krel
{

// The process-wide order of every sorted list of names: natural order when
// the configuration's natural_sort_order is on (the default), else byte order.
bool string_less(const std::string& a, const std::string& b);
void set_natural_sort_order(bool natural);
bool get_natural_sort_order();

// Function object form of string_less for sorted containers and std::sort.
struct string_less_t
{
    bool operator()(const std::string& a, const std::string& b) const { return string_less(a, b); }
};

} // namespace krel

namespace krel::string_utils
{

// Pieces between separators; empty pieces are dropped. With keep_separator each
// separator stays at the end of the piece it closes, and one that closes an
// empty piece becomes a piece of its own.
std::vector<std::string> split(const std::string& text, char separator, bool keep_separator = false);
std::vector<std::string> split_to_vector(const std::string& text, char separator,
                                         bool keep_separator = false);

inline constexpr const char* white_space = " \n\r\t\f\v";
std::string trim(const std::string& text, const std::string& characters = white_space);
// Every occurrence of `from` replaced, left to right, never rescanning inserted
// text. An empty `from` leaves the text unchanged.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to);
// Cuts [start, end) out of `text` (or [start, size) when end is past the end)
// and returns it; invalid positions are reported and change nothing.
std::string extract(std::string& text, size_t start, size_t end);

bool equals(const std::string& text, const char* c_string);
bool match_keywords(const std::string& text, const std::string& search, bool require_all,
                    char separator = ' ');

// Three-way comparison: digit runs by value, letters without case, other
// bytes unsigned; names equal that way are ordered by their bytes, so only
// equal names compare equal.
int natural_compare(const std::string& a, const std::string& b);
bool natural_less(const std::string& a, const std::string& b);

// One-at-a-time hash over the bytes taken as signed 8-bit values; 0 for "".
uint32_t hash(const std::string& text);
bool is_valid_ip_address(const std::string& text);

std::string to_lower(const std::string& text);
std::string to_upper(const std::string& text);
int to_int(const std::string& text);

template <typename T> std::string to_string(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

// UTF-16 text as this platform's narrow (UTF-8) bytes.
std::string to_narrow(const std::u16string& wide);

std::string unescape_xml(const std::string& text);

// A multi-line value after its opening tag: the lines up to the first line
// that equals `close_tag` (a whole closing-tag line such as "</description>"),
// joined with line feeds. A line's CR of a CR LF pair is dropped. A missing
// closing line is reported.
std::string read_until_close_tag(std::istream& stream, const std::string& close_tag);

// The name a copy gets: "Cue_9" -> "Cue_10", "Clip" -> "Clip_1".
std::string increment_name_suffix(const std::string& name, char separator = '_');

// The file name of a path: without its extension unless keep_extension. Only
// the last path component is looked at.
std::string get_file_name(const std::string& path, bool keep_extension = false);
bool get_parent_path(const std::string& path, std::string& parent);
// Position of the last "/" or "\\"; npos without one.
size_t find_last_separator(const std::string& path);
// The pieces with the separator between neighbours; "" for none.
std::string join(const std::vector<std::string>& pieces, const std::string& separator);
// A "|"-joined heading path one level up: with 2 to 6 pieces the last goes,
// and so does every "-" (a skipped level) it leaves at the end; 1 piece or
// more than 6 give "".
std::string drop_last_component(const std::string& path);
// The piece of a "|"-joined path before the first "|" (the whole text
// without one; "" for an empty text).
std::string first_component(const std::string& path);

// printf-style formatting into a string of any length.
template <typename... Args> std::string format(const char* format_text, Args... args)
{
    char buffer[128] = {};
    const int req_size = std::snprintf(buffer, sizeof(buffer), format_text, args...);
    if (req_size < 0)
        return {};
    if (req_size < int(sizeof(buffer)))
        return buffer;
    std::string result(size_t(req_size) + 1, '\0');
    const int req_size2 = std::snprintf(result.data(), result.size(), format_text, args...);
    KREL_ASSERT(req_size2 <= req_size);
    result.resize(size_t(req_size2 < 0 ? 0 : req_size2));
    return result;
}

inline std::string format(const char* format_text)
{
    return format_text ? format_text : "";
}

} // namespace krel::string_utils
