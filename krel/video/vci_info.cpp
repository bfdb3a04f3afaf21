#include "krel/video/vci_info.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/system/atomic_file.h"
#include "krel/video/vci_info_keys.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <sstream>

namespace krel::video
{

int32_t vci_info::get_width() const
{
    return h264_info ? h264_info->format.display_right - h264_info->format.display_left : video_width;
}

int32_t vci_info::get_height() const
{
    return h264_info ? h264_info->format.display_bottom - h264_info->format.display_top : video_height;
}

int32_t vci_info::get_frame_count() const
{
    return h264_info ? int32_t(h264_info->frame_positions.size()) : frame_count;
}

} // namespace krel::video

namespace krel::video
{

namespace
{

constexpr const char* source_file = "krel/video/vci_info";

void check(bool condition, const char* expression, unsigned line)
{
    report_assertion(condition, expression, source_file, line);
}

// The value, then its closing tag.
template <typename T> void read_value(std::istream& in, const std::string& tag, T& value)
{
    in >> value;
    std::string closing;
    in >> closing;
    check(xml_utils::get_close_tag(tag) == closing, "get_close_tag( tag) == closing_tag", __LINE__);
}

template <typename T> void write_value(std::ostream& out, const std::string& tag, const T& value)
{
    std::ostringstream text; // the default six significant digits for doubles
    text << value;
    out << '<' << tag << ">\n" << text.str() << "\n</" << tag << ">\n";
}

// Up to `count` raw bytes into `target`; fewer when the stream ends.
size_t read_raw(std::istream& in, void* target, size_t count)
{
    in.read(static_cast<char*>(target), std::streamsize(count));
    return size_t(in.gcount());
}

// Bytes between the read position and the end of the stream (0 when the
// stream cannot tell).
uint64_t bytes_left(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return 0;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    return end > here ? uint64_t(end - here) : 0;
}

void read_split(std::istream& in, vci_split_parameters& split)
{
    const std::istream::pos_type start = in.tellg();
    std::string token;
    if (!(in >> token) || token != "<vci_split_parameters>")
    {
        in.clear();
        in.seekg(start);
        return;
    }
    while (in >> token)
    {
        if (token == "</vci_split_parameters>")
            return;
        const std::pair<const char*, int32_t*> fields[] = {
            {"video_width", &split.video_width},       {"video_height", &split.video_height},
            {"stream_width", &split.stream_width},     {"stream_height", &split.stream_height},
            {"stream_start_x", &split.stream_start_x}, {"stream_start_y", &split.stream_start_y}};
        for (const auto& [name, field] : fields)
            if (token == xml_utils::get_open_tag(name))
                read_value(in, name, *field);
    }
}

void write_split(std::ostream& out, const vci_split_parameters& split)
{
    out << "<vci_split_parameters>\n";
    write_value(out, "video_width", split.video_width);
    write_value(out, "video_height", split.video_height);
    write_value(out, "stream_width", split.stream_width);
    write_value(out, "stream_height", split.stream_height);
    write_value(out, "stream_start_x", split.stream_start_x);
    write_value(out, "stream_start_y", split.stream_start_y);
    out << "</vci_split_parameters>\n";
}

void read_h264(std::istream& in, vci_h264_info& h264)
{
    const std::istream::pos_type start = in.tellg();
    std::string token;
    if (!(in >> token) || token != "<h264_info>")
    {
        in.clear();
        in.seekg(start);
        return;
    }
    h264.frame_positions.clear();
    bool ended = false;
    while (in >> token)
    {
        if (token == "</h264_info>")
        {
            ended = true;
            break;
        }
        if (token == "<format>")
        {
            in.get();
            std::array<uint8_t, sizeof(cuvideo_format)> raw{};
            const size_t got = read_raw(in, raw.data(), raw.size());
            std::memcpy(&h264.format, raw.data(), got);
            in >> token;
            check(token == "</format>", "get_close_tag( tag_cuvideo_format ) == token", __LINE__);
        }
        else if (token == "<num_frames>")
        {
            uint64_t count = 0;
            read_value(in, "num_frames", count);
            // The offsets follow as raw bytes: the file cannot hold more of
            // them than its remaining bytes.
            count = std::min<uint64_t>(count, bytes_left(in) / sizeof(uint64_t));
            h264.frame_positions.assign(size_t(count), 0);
        }
        else if (token == "<frame_offsets>")
        {
            check(!h264.frame_positions.empty(), "num_frames != 0", __LINE__);
            in.get();
            std::vector<uint64_t> raw(h264.frame_positions.size());
            const size_t got = read_raw(in, raw.data(), raw.size() * sizeof(uint64_t));
            std::memcpy(h264.frame_positions.data(), raw.data(), got);
            in >> token;
            check(token == "</frame_offsets>", "get_close_tag( tag_h264_frames ) == token", __LINE__);
        }
    }
    if (!ended)
        check(false, "end_token == token", __LINE__);
}

void write_h264(std::ostream& out, const vci_h264_info& h264)
{
    out << "<h264_info>\n<format>\n";
    out.write(reinterpret_cast<const char*>(&h264.format), sizeof(cuvideo_format));
    out << "</format>\n";
    write_value(out, "num_frames", uint64_t(h264.frame_positions.size()));
    out << "<frame_offsets>\n";
    out.write(reinterpret_cast<const char*>(h264.frame_positions.data()),
              std::streamsize(h264.frame_positions.size() * sizeof(uint64_t)));
    out << "</frame_offsets>\n</h264_info>\n";
}

void read_color_info(std::istream& in, vci_info& info)
{
    std::string token;
    for (;;)
    {
        const std::istream::pos_type before = in.tellg();
        if (!(in >> token))
            break;
        if (token == "</color_info>")
            return;
        if (token == "<primaries>")
        {
            std::string name;
            read_value(in, "primaries", name);
            const auto value = color_correction::string_to_primaries(name);
            check(value != color_correction::primaries::unknown, "primaries::unknown != P", __LINE__);
            if (value != color_correction::primaries::unknown)
                info.primaries = color_correction::get_color_primaries(value);
            else
            {
                log_stream::warning() << "Unknown colorspace enum : " << -1 << ". Will use default instead";
                info.primaries = color_correction::get_color_primaries(color_correction::primaries::rec_709);
            }
            continue;
        }
        // Custom chromaticities: the colour service reads the element from
        // its opening tag.
        in.clear();
        in.seekg(before);
        color_correction::color_primaries custom = info.primaries;
        color_correction::read_primaries_xml(custom, in);
        if (in.fail())
            break;
        if (in.tellg() == before)
        {
            in >> token; // not the element either: skipped
            continue;
        }
        info.primaries = custom;
        std::ostringstream text;
        color_correction::write_primaries_xml(custom, text);
        log_stream::warning() << "Custom chromaticities were found : [" << text.str() << "]";
    }
    check(false, "get_close_tag( tag ) == token", __LINE__);
}

void write_color_info(std::ostream& out, const color_correction::color_primaries& primaries)
{
    out << "<color_info>\n";
    const auto value = color_correction::find_primaries(primaries);
    if (value != color_correction::primaries::unknown)
        write_value(out, "primaries", color_correction::primaries_to_string(value));
    else
        color_correction::write_primaries_xml(primaries, out);
    out << "</color_info>\n";
}

// A text value: the line after its tag (a name may hold blanks), then the
// closing tag. Only the tag's own line break is skipped, so that an empty
// name stays empty instead of taking the closing tag as its text.
void read_line_value(std::istream& in, const char* closing_tag, std::string& value, const char* expression,
                     unsigned line)
{
    while (in.peek() == ' ' || in.peek() == '\t')
        in.get();
    if (in.peek() == '\r')
        in.get();
    if (in.peek() == '\n')
        in.get();
    std::getline(in, value);
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    if (value == closing_tag)
    {
        value.clear();
        return;
    }
    std::string closing;
    in >> closing;
    check(closing == closing_tag, expression, line);
}

void read_current(std::istream& in, vci_info& info)
{
    info.primaries = color_correction::get_color_primaries(color_correction::primaries::rec_601_525);
    std::string token;
    bool ended = false;
    while (in >> token)
    {
        if (token == "</vci_info>")
        {
            ended = true;
            break;
        }
        const std::pair<const char*, int32_t*> ints[] = {
            {"vci_version", &info.vci_version},
            {"frame_count", &info.frame_count},
            {"vcd_count", &info.vcd_count},
            {"video_width", &info.video_width},
            {"video_height", &info.video_height},
            {"original_video_width", &info.original_video_width},
            {"original_video_height", &info.original_video_height},
            {"video_max_block_length", &info.video_max_block_length},
            {"video_format", &info.video_format}};
        bool taken = false;
        for (const auto& [name, field] : ints)
            if (token == xml_utils::get_open_tag(name))
            {
                read_value(in, name, *field);
                taken = true;
            }
        if (taken)
            continue;
        if (token == "<frame_rate>")
            read_value(in, "frame_rate", info.frame_rate);
        else if (token == "<sequence_start>")
            read_value(in, "sequence_start", info.sequence_start);
        else if (token == "<vci_type>")
        {
            std::string value;
            in >> value;
            const int32_t type = vci_type_code(value).value_or(0);
            if (type == 0)
                report_assertion(false, ("Unrecognized codec type : '" + value + "'").c_str(), source_file,
                                 __LINE__);
            else
            {
                info.vci_type = type;
                if (type == vci_type_h264 || type == vci_type_h264_alpha)
                    info.vcd_count = 1;
            }
        }
        else if (token == "<file_path>")
            read_line_value(in, "</file_path>", info.file_path, "get_close_tag( tag_vci_file_path ) == token",
                            __LINE__);
        else if (token == "<base_name>")
            read_line_value(in, "</base_name>", info.base_name,
                            "get_close_tag( tag_vci_file_base_name ) == token", __LINE__);
        else if (token == "<color_info>")
            read_color_info(in, info);
        else if (token == "<video_split_parameters>")
        {
            auto split = std::make_shared<vci_split_parameters>();
            read_split(in, *split);
            info.set_split_parameters(split);
            in >> token;
            check(token == "</video_split_parameters>", "get_close_tag( tag_vci_split_parameters ) == token",
                  __LINE__);
        }
        else if (token == "<codec_specific>")
        {
            if (info.vci_type == vci_type_h264 || info.vci_type == vci_type_h264_alpha)
            {
                auto h264 = std::make_shared<vci_h264_info>();
                read_h264(in, *h264);
                info.set_h264_info(h264);
            }
            in >> token;
            check(token == "</codec_specific>", "specifics_end == token", __LINE__);
        }
    }
    if (!ended)
        check(false, "get_close_tag( tag_vci_info ) == token", __LINE__);
    if (info.original_video_width < 1)
        info.original_video_width = info.get_width();
    if (info.original_video_height < 1)
        info.original_video_height = info.get_height();
}

void read_legacy(std::istream& in, vci_info& info, std::istream::pos_type start)
{
    std::string token;
    if (!(in >> token) || token != "<vci_type>")
    {
        in.clear();
        in.seekg(start);
        info.vci_type = vci_type_uncompressed;
    }
    else
    {
        std::string value;
        std::string closing;
        in >> value >> closing;
        const int32_t type = vci_type_code(value).value_or(0);
        if (type == 0 || closing != "</vci_type>")
        {
            in.clear();
            in.seekg(start);
            return;
        }
        info.vci_type = type;
    }

    std::istream::pos_type here = in.tellg();
    if (in >> token && token == "<vcd_count>")
    {
        in >> info.vcd_count >> token;
        check(token == "</vcd_count>", "get_close_tag( tag_vcd_count ) == token", __LINE__);
    }
    else
    {
        in.clear();
        in.seekg(here);
    }

    if (info.vci_type == vci_type_uncompressed)
    {
        in >> info.video_format >> info.video_width >> info.video_height >> info.frame_count >>
            info.video_max_block_length;
        std::string ignored;
        std::getline(in, ignored);
        std::getline(in, ignored);
        std::getline(in, ignored);
        int32_t has_split = 0;
        if (in >> has_split && has_split == 1)
        {
            auto split = std::make_shared<vci_split_parameters>();
            in >> split->video_width >> split->video_height >> split->stream_width >> split->stream_height >>
                split->stream_start_x >> split->stream_start_y;
            info.set_split_parameters(split);
        }
        if (!in.eof())
        {
            in.clear();
            for (int i = 0; i < 2 && in >> token; ++i)
            {
                if (token.size() < 12 || token.find("<frame_rate>") == std::string::npos)
                    continue;
                double rate = 0.0;
                in >> rate >> token;
                check(token == "</frame_rate>", "get_close_tag( tag_frame_rate ) == token", __LINE__);
                if (rate > 0.0)
                    info.frame_rate = rate;
                break;
            }
        }
    }
    else if (info.vci_type == vci_type_h264 || info.vci_type == vci_type_h264_alpha)
    {
        auto h264 = std::make_shared<vci_h264_info>();
        in.get();
        std::array<uint8_t, sizeof(cuvideo_format)> raw{};
        const size_t got = read_raw(in, raw.data(), raw.size());
        std::memcpy(&h264->format, raw.data(), got);
        std::vector<uint8_t> block(16384);
        for (;;)
        {
            const size_t n = read_raw(in, block.data(), block.size());
            for (size_t i = 0; i + 8 <= n; i += 8)
            {
                uint64_t offset = 0;
                std::memcpy(&offset, block.data() + i, 8);
                h264->frame_positions.push_back(offset);
            }
            if (n < block.size())
                break;
        }
        info.set_h264_info(h264);
        std::cout << "\tNum frames :        " << h264->frame_positions.size() << std::endl;
        info.video_width = info.get_width();
        info.video_height = info.get_height();
        info.frame_count = info.get_frame_count();
    }
    else if (info.vci_type == vci_type_sound)
    {
        while (in.good() && in >> token)
        {
            if (token == "<frame_count>")
            {
                in >> info.frame_count >> token;
                check(token == "</frame_count>", "get_close_tag( tag_frame_count ) == token", __LINE__);
            }
            else if (token == "<frame_rate>")
            {
                in >> info.frame_rate >> token;
                check(token == "</frame_rate>", "get_close_tag( tag_frame_rate ) == token", __LINE__);
            }
        }
    }
    info.original_video_width = info.get_width();
    info.original_video_height = info.get_height();
}

} // namespace

void read_vci_info(vci_info& info, std::istream& stream)
{
    const std::istream::pos_type start = stream.tellg();
    std::string token;
    if (stream >> token && token == "<vci_info>")
    {
        read_current(stream, info);
        return;
    }
    stream.clear();
    stream.seekg(start);
    read_legacy(stream, info, start);
}

void write_vci_info(const vci_info& info, std::ostream& out)
{
    out << "<vci_info>\n";
    write_value(out, "vci_type", std::string(vci_type_name(info.vci_type)));
    write_value(out, "vci_version", info.vci_version);
    write_color_info(out, info.primaries);
    write_value(out, "sequence_start", info.sequence_start);
    switch (info.vci_type)
    {
    case vci_type_uncompressed:
        write_value(out, "vcd_count", info.vcd_count);
        write_value(out, "video_format", info.video_format);
        write_value(out, "video_width", info.get_width());
        write_value(out, "video_height", info.get_height());
        write_value(out, "original_video_width", info.original_video_width);
        write_value(out, "original_video_height", info.original_video_height);
        write_value(out, "frame_count", info.get_frame_count());
        write_value(out, "video_max_block_length", info.video_max_block_length);
        write_value(out, "file_path", info.file_path);
        write_value(out, "base_name", info.base_name);
        write_value(out, "frame_rate", info.frame_rate);
        if (info.split_parameters)
        {
            out << "<video_split_parameters>\n";
            write_split(out, *info.split_parameters);
            out << "\n</video_split_parameters>\n";
        }
        break;
    case vci_type_h264:
    case vci_type_h264_alpha:
        write_value(out, "vcd_count", info.vcd_count);
        write_value(out, "original_video_width", info.original_video_width);
        write_value(out, "original_video_height", info.original_video_height);
        write_value(out, "frame_rate", info.frame_rate);
        out << "<codec_specific>\n";
        if (info.h264_info)
            write_h264(out, *info.h264_info);
        out << "\n</codec_specific>\n";
        break;
    case vci_type_sound:
        write_value(out, "frame_count", info.get_frame_count());
        write_value(out, "frame_rate", info.frame_rate);
        break;
    default:
        break;
    }
    out << "</vci_info>\n";
}

bool write_vci_info_file(const std::string& path, const vci_info& info)
{
    std::ostringstream text;
    write_vci_info(info, text);
    const std::string bytes = text.str();
    system::atomic_file file(path);
    if (!file.is_open() || !file.write(bytes.data(), bytes.size()) || !file.commit())
    {
        log_stream::error() << "vci_info : could not write the information file " << path;
        return false;
    }
    return true;
}

} // namespace krel::video
