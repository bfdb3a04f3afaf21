#include "krel/shadow/shadow_engine.h"

#include "krel/xml_token_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace krel
{

namespace
{

constexpr const char* source_file = "krel/shadow/shadow";

std::vector<std::string> split_pieces(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text)
    {
        if (c == separator)
        {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        }
        else
            piece += c;
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// The whole piece as a number, blanks around it allowed.
bool to_number(const std::string& piece, double& value)
{
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(value))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

int32_t apply_bits(int32_t mask, int32_t bits, bool set, bool replace)
{
    if (replace)
        mask = 0;
    return set ? (mask | bits) : (mask & ~bits);
}

} // namespace

void shadow_engine::reset()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    active_ = false;
    start_time_ms_ = 0;
    current_file_.clear();
    play_types_ = 88; // bits 3, 4 and 6
}

void shadow_engine::clear_time_index()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    time_index_.clear();
}

void shadow_engine::set_play_types(int32_t bits, bool set, bool replace)
{
    play_types_ = apply_bits(play_types_, bits, set, replace);
}

void shadow_engine::set_record_types(int32_t bits, bool set, bool replace)
{
    record_types_ = apply_bits(record_types_, bits, set, replace);
}

void shadow_engine::set_address_filter(const std::string& text)
{
    address_filter_ = text;
    filter_ranges_ = parse_address_filter(text);
}

std::vector<shadow_engine::filter_range> shadow_engine::parse_address_filter(const std::string& text)
{
    std::vector<filter_range> ranges;
    for (const std::string& entry : split_pieces(text, ','))
    {
        const std::vector<std::string> parts = split_pieces(entry, '-');
        double first = 0.0;
        double second = 0.0;
        if (parts.size() == 1 && to_number(parts[0], first))
            ranges.emplace_back(first, first);
        else if (parts.size() == 2 && to_number(parts[0], first) && to_number(parts[1], second))
            ranges.emplace_back(first, second);
    }
    return ranges;
}

void shadow_engine::copy_settings_from(const shadow_engine& other)
{
    if (&other == this)
        return;
    play_types_ = other.play_types_;
    record_types_ = other.record_types_;
    play_option_ = other.play_option_;
    address_filter_ = other.address_filter_;
    filter_ranges_ = other.filter_ranges_;
}

void write_shadow_engine(std::ostream& os, const shadow_engine& engine)
{
    os << "<shadow_engine>\n<pt>\n"
       << engine.get_play_types() << "\n</pt>\n<rt>\n"
       << engine.get_record_types() << "\n</rt>\n<pio>\n"
       << engine.get_play_option() << "\n</pio>\n<daf>\n"
       << single_line(engine.get_address_filter()) << "\n</daf>\n\n</shadow_engine>\n";
}

bool read_shadow_engine(std::istream& is, shadow_engine& engine)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<shadow_engine>"))
        return false;
    while (reader.inside("</shadow_engine>"))
    {
        reader.next();
        const std::string& token = reader.token();
        int32_t value = 0;
        if (token == "<pt>")
        {
            if (reader.read_element(value, "</pt>"))
                engine.set_play_types(value, true, true);
        }
        else if (token == "<rt>")
        {
            if (reader.read_element(value, "</rt>"))
                engine.set_record_types(value, true, true);
        }
        else if (token == "<pio>")
        {
            if (reader.read_element(value, "</pio>"))
                engine.set_play_option(value);
        }
        else if (token == "<daf>")
        {
            std::string filter;
            reader.read_line_element(filter, "</daf>");
            engine.set_address_filter(filter);
        }
    }
    reader.check("</shadow_engine>");
    return true;
}

} // namespace krel
