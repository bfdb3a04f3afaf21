#include "krel/media/media_item.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/media/media_file_type.h"
#include "krel/video/vci_info_keys.h"

#include <cctype>
#include <cstdio>

namespace krel::media
{

media::media(const media& other)
{
    copy_properties_from(other);
}

media& media::operator=(const media& other)
{
    if (this != &other)
    {
        properties_.clear();
        copy_properties_from(other);
    }
    return *this;
}

void media::copy_properties_from(const media& other)
{
    for (const auto& [id, p] : other.properties_)
        if (p)
            properties_[id] = p->clone();
}

std::string media::get_column_label(int32_t id)
{
    static const char* const labels[property_count] = {
        "Name",       "Directory", "Extension",    "Size",     "Creation Date", "Modification Date",
        "Resolution", "",          "Duration",     "Codec",    "Encoding",      "FPS",
        "Audio",      "V",         "Net",          "Vertices", "Polygons",      "Primaries",
        "Pref",       "Frames",    "File Sequence"};
    return id >= 0 && id < property_count ? labels[id] : "";
}

// The decoders' name table (media_file_decoder.h, whose pixel format name
// would clash with the one used here).
std::string get_codec_name(int32_t codec);

std::string media::get_codec_name(int32_t codec_code)
{
    return ::krel::media::get_codec_name(codec_code);
}

void media::create_property(int32_t id)
{
    std::shared_ptr<property_base> p;
    switch (id)
    {
    case name:
    case extension:
        p = std::make_shared<property<std::string>>();
        break;
    case directory:
    case audio:
    case video:
    case vertices:
    case polygons:
        p = std::make_shared<property<uint32_t>>();
        break;
    case size:
    case frames:
        p = std::make_shared<property<uint64_t>>();
        break;
    case creation_date:
    case modification_date:
        p = std::make_shared<property<timing::date_time>>();
        break;
    case resolution:
    case second_resolution:
        p = std::make_shared<property<math::vector<2, int>>>();
        break;
    case duration:
        p = std::make_shared<property<timing::time>>();
        break;
    case codec:
        p = std::make_shared<property<video_codec>>();
        break;
    case encoding:
        p = std::make_shared<property<pixel_format>>();
        break;
    case fps:
        p = std::make_shared<property<double>>();
        break;
    case net:
    case preferred:
        p = std::make_shared<property<bool>>();
        break;
    case primaries:
        p = std::make_shared<property<color_correction::primaries>>();
        break;
    case file_sequence:
        p = std::make_shared<property<system::sequence_info>>();
        break;
    default:
        return;
    }
    properties_[id] = std::move(p);
}

bool media::has_property(int32_t id) const
{
    return properties_.count(id) != 0;
}

std::shared_ptr<property_base> media::get_property(int32_t id) const
{
    const auto it = properties_.find(id);
    return it == properties_.end() ? nullptr : it->second;
}

std::string media::get_full_path() const
{
    const std::string directory_path = has_property(directory)
                                           ? directory_manager::instance()->get_directory(get_directory_id())
                                           : std::string();
    if (directory_path.empty())
        return get_name();
    std::string trimmed = directory_path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    return trimmed + "\\" + get_name();
}

bool media::less_by_property(const media& other, int32_t id) const
{
    const auto theirs = other.get_property(id);
    if (!theirs)
        return false;
    const auto mine = get_property(id);
    if (!mine)
        return true;
    return mine->less(*theirs);
}

std::string media::get_info_string(int32_t id) const
{
    const auto p = get_property(id);
    if (!p)
        return "-";
    switch (id)
    {
    case name:
    {
        std::string text = get_name();
        if (!has_property(file_sequence))
            return text;
        const system::sequence_info& info = get_sequence_info();
        if (!info.is_valid())
            return text;
        const auto padded = [&](uint64_t n)
        {
            std::string digits = std::to_string(n);
            while (digits.size() < info.num_digits_)
                digits.insert(digits.begin(), '0');
            return digits;
        };
        std::string ext = info.extension_.size() > 1 ? info.extension_.substr(1) : std::string();
        for (char& c : ext)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (info.extension_.empty())
            ext = "UKNWN";
        return text + " [" + padded(info.sequence_start_) + "-" +
               padded(info.sequence_start_ + info.sequence_length_ - 1) + "] - " + ext;
    }
    case directory:
        return directory_manager::instance()->get_directory(get_directory_id());
    case size:
    {
        double value = double(get_size()) / 1024.0;
        int divisions = 0;
        while (value > 1024.0 && divisions < 3)
        {
            value /= 1024.0;
            ++divisions;
        }
        static const char* const units[] = {" KB", " MB", " GB", " TB"};
        char text[64];
        std::snprintf(text, sizeof(text), "%.1f%s", value, units[divisions]);
        return text;
    }
    case creation_date:
    case modification_date:
    {
        const timing::date_time& d = get_date_property(id);
        return d.get_date_string() + " " + d.get_time_string();
    }
    case resolution:
    case second_resolution:
    {
        const auto& v = get_vector_property(id);
        return std::to_string(v[0]) + "x" + std::to_string(v[1]);
    }
    case duration:
    {
        const int32_t snapped = timing::snap_frame_rate(float(get_fps()));
        const int32_t rate = snapped > 0 ? snapped : int32_t(timing::time::get_default_frame_rate());
        return get_duration().to_timecode_string(rate);
    }
    case codec:
        return get_codec_name(int32_t(get_codec()));
    case encoding:
        return krel::get_pixel_format_name(int32_t(get_pixel_format()));
    case primaries:
        return std::string(video::primaries_name(get<color_correction::primaries>(id)));
    case file_sequence:
        return get_sequence_info().get_seq_file_name();
    default:
        return p->to_string();
    }
}

int32_t media::get_media_kind() const
{
    const std::string ext = has_property(extension) ? get_extension() : file_utils::get_extension(get_name());
    int32_t kind = get_media_kind_of_file(ext);
    if (kind == 2 && get_audio_property() != 0 && get_video_property() == 0)
        kind = 3;
    if (kind == 2 && has_property(duration) && get_duration().get_frame() <= 1)
        kind = 1;
    return kind;
}

} // namespace krel::media
