#include "krel/media/replace_frames_parameters.h"

#include "krel/xml_stream.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace krel::media
{

namespace
{

// Where a number begins after leading blanks: an optional sign, then a digit
// or a point followed by a digit. Null when the text does not begin so.
const char* number_start(const std::string& text)
{
    const char* p = text.c_str();
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    if (std::isdigit(static_cast<unsigned char>(*q)) ||
        (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1]))))
        return p;
    return nullptr;
}

int32_t to_int32(const std::string& text)
{
    const char* p = number_start(text);
    if (p == nullptr)
        return 0;
    const long long value = std::strtoll(p, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

double to_double(const std::string& text)
{
    const char* p = number_start(text);
    if (p == nullptr)
        return 0.0;
    const double value = std::strtod(p, nullptr);
    if (std::isnan(value))
        return 0.0;
    // Overflow gives an infinity: the largest finite value instead.
    if (value > DBL_MAX)
        return DBL_MAX;
    if (value < -DBL_MAX)
        return -DBL_MAX;
    return value;
}

} // namespace

void write_replace_frames_parameters(const replace_frames_parameters& parameters, xml_stream& parent)
{
    namespace keys = replace_frames_keys;
    auto text = [&](const replace_frames_key& key, const std::string& value)
    { parent.add_sub_stream(xml_stream::create_node(std::string(key.name), value)); };
    auto number = [&](const replace_frames_key& key, auto value)
    { parent.add_sub_stream(xml_stream::create_value(std::string(key.name), value)); };
    text(keys::tmp_dir, parameters.tmp_dir);
    text(keys::dest_path, parameters.dest_path);
    text(keys::src_path, parameters.src_path);
    number(keys::dest_lb, int(parameters.dest_lb));
    number(keys::dest_ub, int(parameters.dest_ub));
    number(keys::src_lb, int(parameters.src_lb));
    number(keys::src_ub, int(parameters.src_ub));
    number(keys::src_fr, parameters.src_fr);
    number(keys::dest_fr, parameters.dest_fr);
}

void read_replace_frames_parameters(const xml_stream& task, replace_frames_parameters& parameters)
{
    namespace keys = replace_frames_keys;
    auto child = [&](const replace_frames_key& key) { return task.get_child(std::string(key.name)); };
    auto read_text = [&](const replace_frames_key& key, std::string& field)
    {
        if (const xml_stream_ptr c = child(key))
            field = c->value_;
    };
    auto read_int = [&](const replace_frames_key& key, int32_t& field)
    {
        if (const xml_stream_ptr c = child(key))
            field = to_int32(c->value_);
    };
    auto read_double = [&](const replace_frames_key& key, double& field)
    {
        if (const xml_stream_ptr c = child(key))
            field = to_double(c->value_);
    };
    read_text(keys::tmp_dir, parameters.tmp_dir);
    read_text(keys::dest_path, parameters.dest_path);
    read_text(keys::src_path, parameters.src_path);
    read_int(keys::dest_lb, parameters.dest_lb);
    read_int(keys::dest_ub, parameters.dest_ub);
    read_int(keys::src_lb, parameters.src_lb);
    read_int(keys::src_ub, parameters.src_ub);
    read_double(keys::src_fr, parameters.src_fr);
    read_double(keys::dest_fr, parameters.dest_fr);
}

} // namespace krel::media
