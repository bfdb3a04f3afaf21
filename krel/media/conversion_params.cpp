#include "krel/media/conversion_params.h"

#include "krel/krel_assert.h"

#include <cmath>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace krel::media
{

namespace
{

constexpr const char* source_file = "krel/media/conversion_params_impl";
constexpr const char* element_source_file = "krel/xml_utils";

// Numbers as a default-formatted stream writes them (doubles %g-like, six
// significant digits), whatever the caller's stream is set to.
template <typename T> std::string number_text(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

template <typename T> void write_element(std::ostream& os, const std::string& tag, const T& value)
{
    os << '<' << tag << ">\n" << number_text(value) << "\n</" << tag << ">\n";
}

void write_element(std::ostream& os, const std::string& tag, bool value)
{
    os << '<' << tag << ">\n" << (value ? '1' : '0') << "\n</" << tag << ">\n";
}

// The split quad as a list of number pairs: a count, then each coordinate
// followed by a space, a coordinate that is no finite number written as 0.
void write_element(std::ostream& os, const std::string& tag, const math::quad& quad)
{
    os << '<' << tag << ">\n" << 4 << ' ';
    for (int i = 0; i < 4; ++i)
    {
        const math::vector2d v = quad.get_vertex(i);
        for (const double c : {v.x(), v.y()})
            os << number_text(std::isfinite(c) ? c : 0.0) << ' ';
    }
    os << "\n\n</" << tag << ">\n";
}

void check_element_close(std::istream& is, const std::string& tag)
{
    std::string closing_tag;
    is >> closing_tag;
    report_assertion("</" + tag + ">" == closing_tag, "get_close_tag( tag) == closing_tag",
                     element_source_file, __LINE__);
}

template <typename T> void read_element(std::istream& is, const std::string& tag, T& value)
{
    is >> value;
    check_element_close(is, tag);
}

void read_element(std::istream& is, const std::string& tag, int32_t& value)
{
    is >> value;
    check_element_close(is, tag);
}

bool is_one_of(const std::string& token, std::initializer_list<std::string_view> tags)
{
    for (const std::string_view tag : tags)
        if (token == tag)
            return true;
    return false;
}

// Reads one token; when it is none of the opening tags, the stream goes back.
bool enter_group(std::istream& is, std::initializer_list<std::string_view> open_tags)
{
    if (is.fail())
        return false;
    const std::istream::pos_type position = is.tellg();
    std::string token;
    is >> token;
    if (is_one_of(token, open_tags))
        return true;
    is.clear();
    is.seekg(position);
    return false;
}

// The shared loop of the three group readers: `value` reads the value of a
// known child tag (answering false for any other token, which is skipped).
template <typename F>
void read_group(std::istream& is, std::initializer_list<std::string_view> open_tags,
                std::initializer_list<std::string_view> close_tags, F&& value)
{
    if (!enter_group(is, open_tags))
        return;
    std::string token;
    while (!is.fail() && !is_one_of(token, close_tags))
    {
        is >> token;
        if (token.size() > 2 && token.front() == '<' && token.back() == '>' && token[1] != '/')
            value(token.substr(1, token.size() - 2));
    }
    if (!is_one_of(token, close_tags))
        report_assertion(false, "false", source_file, __LINE__, "Incorrect closing tag : " + token);
}

std::string tag_of(std::string_view tag)
{
    return std::string(tag);
}

} // namespace

void video_encoding_params::write(std::ostream& os) const
{
    namespace k = conversion_keys;
    const std::string group = tag_of(k::video_encoding_params);
    os << '<' << group << ">\n";
    write_element(os, tag_of(k::codec), codec);
    write_element(os, tag_of(k::max_mega_pixels), max_mega_pixels);
    write_element(os, tag_of(k::preview_max_mega_pixels), preview_max_mega_pixels);
    write_element(os, tag_of(k::gpu_conversion), gpu_conversion);
    write_element(os, tag_of(k::max_performance), max_performance);
    write_element(os, tag_of(k::hdr_conversion), hdr_conversion);
    write_element(os, tag_of(k::ignore_alpha), ignore_alpha);
    write_element(os, tag_of(k::resize_quality), resize_quality);
    write_element(os, tag_of(k::split_id), split_id);
    write_element(os, tag_of(k::split_bb), split_bb);
    write_element(os, tag_of(k::default_frame_rate), default_frame_rate);
    write_element(os, tag_of(k::vci_pixel_format), vci_pixel_format);
    write_element(os, tag_of(k::h264_codec), h264_codec);
    write_element(os, tag_of(k::h264_key_frame_interval), h264_key_frame_interval);
    write_element(os, tag_of(k::h264_quality), h264_quality);
    write_element(os, tag_of(k::h264_alpha_resolution), h264_alpha_resolution);
    write_element(os, tag_of(k::vc4_mipmap_levels), vc4_mipmap_levels);
    write_element(os, tag_of(k::vc4_block_size), vc4_block_size);
    write_element(os, tag_of(k::vc4_pixel_format), vc4_pixel_format);
    // Peers read these three in this order.
    write_element(os, tag_of(k::mp4_gop), mp4_gop);
    write_element(os, tag_of(k::mp4_quality), mp4_quality);
    write_element(os, tag_of(k::mp4_mbps), mp4_mbps);
    os << "</" << group << ">\n";
}

void video_encoding_params::read(std::istream& is)
{
    read_group(is, {"<video_encoding_params>", "<video_conversion_params>"},
               {"</video_encoding_params>", "</video_conversion_params>"},
               [&](const std::string& tag)
               {
                   namespace k = conversion_keys;
                   if (tag == k::codec)
                       read_element(is, tag, codec);
                   else if (tag == k::max_mega_pixels)
                       read_element(is, tag, max_mega_pixels);
                   else if (tag == k::preview_max_mega_pixels)
                       read_element(is, tag, preview_max_mega_pixels);
                   else if (tag == k::gpu_conversion)
                       read_element(is, tag, gpu_conversion);
                   else if (tag == k::max_performance)
                       read_element(is, tag, max_performance);
                   else if (tag == k::hdr_conversion)
                       read_element(is, tag, hdr_conversion);
                   else if (tag == k::ignore_alpha)
                       read_element(is, tag, ignore_alpha);
                   else if (tag == k::resize_quality)
                       read_element(is, tag, resize_quality);
                   else if (tag == k::split_id)
                       read_element(is, tag, split_id);
                   else if (tag == k::split_bb)
                       read_element(is, tag, split_bb);
                   else if (tag == k::default_frame_rate)
                       read_element(is, tag, default_frame_rate);
                   else if (tag == k::vci_pixel_format)
                       read_element(is, tag, vci_pixel_format);
                   else if (tag == k::h264_codec)
                       read_element(is, tag, h264_codec);
                   else if (tag == k::h264_key_frame_interval)
                       read_element(is, tag, h264_key_frame_interval);
                   else if (tag == k::h264_quality)
                       read_element(is, tag, h264_quality);
                   else if (tag == k::h264_alpha_resolution)
                       read_element(is, tag, h264_alpha_resolution);
                   else if (tag == k::vc4_mipmap_levels)
                       read_element(is, tag, vc4_mipmap_levels);
                   else if (tag == k::vc4_block_size)
                       read_element(is, tag, vc4_block_size);
                   else if (tag == k::vc4_pixel_format)
                       read_element(is, tag, vc4_pixel_format);
                   else if (tag == k::mp4_mbps)
                       read_element(is, tag, mp4_mbps);
                   else if (tag == k::mp4_quality)
                       read_element(is, tag, mp4_quality);
                   else if (tag == k::mp4_gop)
                       read_element(is, tag, mp4_gop);
               });
}

void video_decoding_params::write(std::ostream& os) const
{
    os << "<video_decoding_params>\n";
    write_element(os, tag_of(conversion_keys::decode_sw), decode_sw);
    os << "</video_decoding_params>\n";
}

void video_decoding_params::read(std::istream& is)
{
    read_group(is, {"<video_decoding_params>"}, {"</video_decoding_params>"},
               [&](const std::string& tag)
               {
                   if (tag == conversion_keys::decode_sw)
                       read_element(is, tag, decode_sw);
               });
}

void audio_encoding_params::write(std::ostream& os) const
{
    os << "<audio_encoding_params>\n";
    write_element(os, tag_of(conversion_keys::codec), codec);
    write_element(os, tag_of(conversion_keys::is_audio_track_converted), is_audio_track_converted);
    os << "</audio_encoding_params>\n";
}

void audio_encoding_params::read(std::istream& is)
{
    read_group(is, {"<audio_encoding_params>", "<audio_conversion_params>"},
               {"</audio_encoding_params>", "</audio_conversion_params>"},
               [&](const std::string& tag)
               {
                   if (tag == conversion_keys::codec)
                       read_element(is, tag, codec);
                   else if (tag == conversion_keys::is_audio_track_converted)
                       read_element(is, tag, is_audio_track_converted);
               });
}

void conversion_params::write(std::ostream& os) const
{
    os << "<conversion_params>\n";
    os << "<lb_frame_idx>\n" << lb_frame_idx << "\n</lb_frame_idx>\n";
    os << "<ub_frame_idx>\n" << ub_frame_idx << "\n</ub_frame_idx>\n";
    os << "<vep>\n";
    video_encoding.write(os);
    os << "\n</vep>\n";
    os << "<vdp>\n";
    video_decoding.write(os);
    os << "\n</vdp>\n";
    os << "<aep>\n";
    audio_encoding.write(os);
    os << "\n</aep>\n";
    os << "\n</conversion_params>\n";
}

void conversion_params::read(std::istream& is)
{
    if (!enter_group(is, {"<conversion_params>"}))
        return;
    std::string token;
    // The closing-tag messages differ by group (with or without a space after
    // the colon); other readers match them, so they stay as they are.
    const auto check_group_close = [&](std::initializer_list<std::string_view> closes, const char* message)
    {
        is >> token;
        if (!is_one_of(token, closes))
            report_assertion(false, "false", source_file, __LINE__, message + token);
    };
    while (!is.fail() && token != "</conversion_params>")
    {
        is >> token;
        if (token == "<lb_frame_idx>")
        {
            is >> lb_frame_idx;
            std::string close;
            is >> close;
            report_assertion(close == "</lb_frame_idx>", "token == \"</lb_frame_idx>\"", source_file,
                             __LINE__);
        }
        else if (token == "<ub_frame_idx>")
        {
            is >> ub_frame_idx;
            std::string close;
            is >> close;
            report_assertion(close == "</ub_frame_idx>", "token == \"</ub_frame_idx>\"", source_file,
                             __LINE__);
        }
        else if (token == "<vep>" || token == "<vcp>")
        {
            video_encoding.read(is);
            check_group_close({"</vep>", "</vcp>"}, "Incorrect closing tag : ");
        }
        else if (token == "<aep>" || token == "<acp>")
        {
            audio_encoding.read(is);
            check_group_close({"</aep>", "</acp>"}, "Incorrect closing tag :");
        }
        else if (token == "<vdp>")
        {
            video_decoding.read(is);
            check_group_close({"</vdp>"}, "Incorrect closing tag :");
        }
    }
    report_assertion(token == "</conversion_params>", "token == \"</conversion_params>\"", source_file,
                     __LINE__);
}

std::string_view conversion_output_extension(int32_t codec)
{
    switch (codec)
    {
    case output_codec::vci_uncompressed:
    case output_codec::vci_compressed:
    case output_codec::vci_compressed_alpha:
        return ".vci";
    case output_codec::aci:
        return ".aci";
    case output_codec::mov:
        return ".mov";
    case output_codec::vc4:
        return ".vc4";
    case output_codec::mp4:
        return ".mp4";
    default:
        return {};
    }
}

} // namespace krel::media
