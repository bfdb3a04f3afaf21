#include "krel/string_utils.h"

#include <atomic>
#include <climits>
#include <cstdint>

namespace krel
{

namespace
{
std::atomic<bool> natural_sort_order{true};
}

bool string_less(const std::string& a, const std::string& b)
{
    return natural_sort_order.load(std::memory_order_relaxed) ? string_utils::natural_less(a, b) : a < b;
}

void set_natural_sort_order(bool natural)
{
    natural_sort_order.store(natural, std::memory_order_relaxed);
}

bool get_natural_sort_order()
{
    return natural_sort_order.load(std::memory_order_relaxed);
}

} // namespace krel

namespace krel::string_utils
{

namespace
{

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::vector<std::string> split(const std::string& text, char separator, bool keep_separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text)
    {
        if (c != separator)
        {
            piece += c;
            continue;
        }
        if (keep_separator)
            piece += c;
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        piece.clear();
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<std::string> split_to_vector(const std::string& text, char separator, bool keep_separator)
{
    return split(text, separator, keep_separator);
}

std::string trim(const std::string& text, const std::string& characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string replace_all(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, pos))
    {
        result.append(text, pos, found - pos);
        result += to;
        pos = found + from.size();
    }
    result.append(text, pos, std::string::npos);
    return result;
}

std::string extract(std::string& s, size_t start, size_t end)
{
    if (!KREL_ASSERT(start < end, "string_utils::extract : invalid positions"))
        return {};
    if (end < s.size())
    {
        std::string result = s.substr(start, end - start);
        s.erase(start, end - start);
        return result;
    }
    if (!KREL_ASSERT(start < s.size(), "string_utils::extract : invalid start position"))
        return {};
    std::string result = s.substr(start);
    s.resize(start);
    return result;
}

bool equals(const std::string& text, const char* c_string)
{
    return c_string && text.size() == std::char_traits<char>::length(c_string) && text.compare(c_string) == 0;
}

bool match_keywords(const std::string& text, const std::string& search, bool require_all, char separator)
{
    if (search.empty())
        return true;
    const std::string haystack = to_lower(text);
    const auto words = split(to_lower(search), separator);
    if (words.empty())
        return true;
    for (const auto& word : words)
    {
        const bool found = haystack.find(word) != std::string::npos;
        if (require_all && !found)
            return false;
        if (!require_all && found)
            return true;
    }
    return require_all;
}

int natural_compare(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (true)
    {
        if (i >= a.size())
        {
            if (j < b.size())
                return -1;
            break;
        }
        if (j >= b.size())
            return 1;
        const char c = a[i], d = b[j];
        if (is_digit(c) && is_digit(d))
        {
            // Compare the runs' values without converting them, so runs of any
            // length order consistently: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei]))
                ++ei;
            while (ej < b.size() && is_digit(b[ej]))
                ++ej;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j] ? -1 : 1;
            j = ej;
            continue;
        }
        // One byte order wherever a run is not compared by value: unsigned,
        // letters without case. Digits then sit between the same bytes
        // whatever they meet, which keeps the order transitive.
        const int lc = static_cast<unsigned char>(lower(c)), ld = static_cast<unsigned char>(lower(d));
        if (lc != ld)
            return lc - ld;
        ++i;
        ++j;
    }
    // Names that differ only in case or leading zeros ("clip1", "Clip01") are
    // still different names: byte order decides, so a sorted set keeps both.
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

bool natural_less(const std::string& a, const std::string& b)
{
    return natural_compare(a, b) < 0;
}

uint32_t hash(const std::string& text)
{
    uint32_t h = 0;
    for (char c : text)
    {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

bool is_valid_ip_address(const std::string& text)
{
    if (text.empty() || text == "0.0.0.0")
        return false;
    // Every piece counts, so "1..2.3.4" and "1.2.3.4." are refused.
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (true)
    {
        const size_t dot = text.find('.', pos);
        pieces.push_back(text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    if (pieces.size() != 4)
        return false;
    for (const auto& piece : pieces)
    {
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos ||
            to_int(piece) > 255)
            return false;
    }
    return true;
}

std::string to_lower(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        c = lower(c);
    return result;
}

std::string to_upper(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return result;
}

int to_int(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1; // saturate; the limit is applied below
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

std::string to_narrow(const std::u16string& wide)
{
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
    {
        uint32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = '?'; // a lone surrogate has no character
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800)
        {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        else
        {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string unescape_xml(const std::string& text)
{
    std::string s = replace_all(text, "&quot;", "\"");
    s = replace_all(s, "&apos;", "'");
    s = replace_all(s, "&lt;", "<");
    s = replace_all(s, "&gt;", ">");
    return replace_all(s, "&amp;", "&");
}

namespace
{

bool read_line(std::istream& stream, std::string& line)
{
    if (!std::getline(stream, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

std::string read_until_close_tag(std::istream& stream, const std::string& close_tag)
{
    if (stream.peek() == '\r')
    {
        stream.get();
        if (stream.peek() != '\n')
            stream.unget();
    }
    if (stream.peek() == '\n')
        stream.get();
    std::string result;
    std::string line;
    read_line(stream, line);
    if (line != close_tag)
        result = line;
    while (stream.good() && line != close_tag)
    {
        if (!read_line(stream, line))
            break;
        if (line == close_tag)
            break;
        result += '\n';
        result += line;
    }
    report_assertion(line == close_tag, "token == close_tag", "krel/string_utils", __LINE__);
    return result;
}

std::string increment_name_suffix(const std::string& name, char separator)
{
    if (name.empty())
        return std::string(1, separator) + "1";
    if (name.size() == 1)
        return name + separator + "1";
    size_t run_start = name.size();
    while (run_start > 1 && is_digit(name[run_start - 1]))
        --run_start;
    const bool has_run = run_start < name.size();
    const size_t sep = run_start - 1;
    if (has_run && name[sep] == separator && sep != 0)
    {
        // Compute value + 1 on the digits themselves so no run can overflow.
        std::string digits = name.substr(run_start);
        const auto nz = digits.find_first_not_of('0');
        digits = nz == std::string::npos ? "0" : digits.substr(nz);
        int k = int(digits.size()) - 1;
        while (k >= 0 && digits[k] == '9')
            digits[k--] = '0';
        if (k < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[k];
        return name.substr(0, run_start) + digits;
    }
    return name + separator + "1";
}

std::string get_file_name(const std::string& path, bool keep_extension)
{
    const auto sep = path.find_last_of("\\/");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    if (!keep_extension)
    {
        // Only a dot in the last component starts an extension.
        const auto dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
    }
    return name;
}

bool get_parent_path(const std::string& path, std::string& parent)
{
    if (path.empty())
        return false;
    const auto p = path.find_last_of("\\/");
    if (p == std::string::npos || p <= 1)
        return false;
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    parent = trimmed.substr(0, std::min(p, trimmed.size()));
    return true;
}

size_t find_last_separator(const std::string& path)
{
    return path.find_last_of("/\\");
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string text;
    for (size_t k = 0; k < pieces.size(); ++k)
    {
        if (k != 0)
            text += separator;
        text += pieces[k];
    }
    return text;
}

std::string drop_last_component(const std::string& path)
{
    std::vector<std::string> pieces = split(path, '|');
    if (pieces.size() < 2 || pieces.size() > 6)
        return {};
    pieces.pop_back();
    while (!pieces.empty() && pieces.back() == "-")
        pieces.pop_back();
    return join(pieces, "|");
}

std::string first_component(const std::string& path)
{
    const std::vector<std::string> pieces = split(path, '|');
    return pieces.empty() ? std::string() : pieces.front();
}

} // namespace krel::string_utils
