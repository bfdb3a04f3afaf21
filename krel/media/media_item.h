#pragma once

#include "krel/media/property.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace krel::media
{

// Everything the library knows about one media file: typed properties under
// small ids, which are also the File Manager's detail columns.
class media
{
  public:
    enum property_id : int32_t
    {
        name = 0,
        directory = 1,
        extension = 2,
        size = 3,
        creation_date = 4,
        modification_date = 5,
        resolution = 6,
        second_resolution = 7,
        duration = 8,
        codec = 9,
        encoding = 10,
        fps = 11,
        audio = 12,
        video = 13,
        net = 14,
        vertices = 15,
        polygons = 16,
        primaries = 17,
        preferred = 18,
        frames = 19,
        file_sequence = 20,
        property_count = 21,
    };

    media() = default;
    // Deep: every property is cloned, so a copy never changes the original.
    media(const media& other);
    media& operator=(const media& other);
    // Clones every property of other into this item, replacing same ids.
    void copy_properties_from(const media& other);

    // The column label of an id ("" for 7 and unknown ids).
    static std::string get_column_label(int32_t id);
    static std::string get_codec_name(int32_t codec);

    // A default property of the id's value type (ids 0..20; others ignored).
    void create_property(int32_t id);
    bool has_property(int32_t id) const;
    std::shared_ptr<property_base> get_property(int32_t id) const;
    const std::map<int32_t, std::shared_ptr<property_base>>& get_properties() const { return properties_; }

    template <typename T> void set_property(int32_t id, const T& value)
    {
        if (!has_property(id))
            create_property(id);
        if (auto p = get_property(id))
            p->set_value(value);
    }
    template <typename T> const T& get(int32_t id) const
    {
        const auto it = properties_.find(id);
        if (it == properties_.end())
            return property_detail::default_value<T>();
        return static_cast<const property_base&>(*it->second).get_value<T>();
    }

    uint32_t get_uint_property(int32_t id) const { return get<uint32_t>(id); }
    double get_double_property(int32_t id) const { return get<double>(id); }
    const std::string& get_string_property(int32_t id) const { return get<std::string>(id); }
    const timing::date_time& get_date_property(int32_t id) const { return get<timing::date_time>(id); }
    const math::vector<2, int>& get_vector_property(int32_t id) const
    {
        return get<math::vector<2, int>>(id);
    }
    const timing::time& get_time_property(int32_t id) const { return get<timing::time>(id); }
    pixel_format get_pixel_format_property(int32_t id) const { return get<pixel_format>(id); }
    bool get_bool_property(int32_t id) const { return get<bool>(id); }

    const std::string& get_name() const { return get_string_property(name); }
    uint32_t get_directory_id() const { return get_uint_property(directory); }
    const std::string& get_extension() const { return get_string_property(extension); }
    uint64_t get_size() const { return get<uint64_t>(size); }
    const timing::date_time& get_modification_date() const { return get_date_property(modification_date); }
    const math::vector<2, int>& get_resolution() const { return get_vector_property(resolution); }
    const math::vector<2, int>& get_second_resolution() const
    {
        return get_vector_property(second_resolution);
    }
    const timing::time& get_duration() const { return get_time_property(duration); }
    video_codec get_codec() const { return get<video_codec>(codec); }
    pixel_format get_pixel_format() const { return get_pixel_format_property(encoding); }
    double get_fps() const { return get_double_property(fps); }
    uint32_t get_audio_property() const { return get_uint_property(audio); }
    uint32_t get_video_property() const { return get_uint_property(video); }
    bool get_net_flag() const { return get_bool_property(net); }
    uint64_t get_frame_count() const { return get<uint64_t>(frames); }
    const system::sequence_info& get_sequence_info() const
    {
        return get<system::sequence_info>(file_sequence);
    }

    // Directory registered under id 1 joined with the name.
    std::string get_full_path() const;
    // Items without the property sort first.
    bool less_by_property(const media& other, int32_t id) const;
    // The display text of a property ("-" when absent).
    std::string get_info_string(int32_t id) const;
    // 1 image, 2 video, 3 audio, ... as the file kinds say, refined by the
    // item's audio and video values and its duration.
    int32_t get_media_kind() const;

    // The <media> element of the project's library (media_item_xml.cpp):
    // each property's id and its value text, in ascending id.
    void write(std::ostream& os) const;
    void read(std::istream& is);

  private:
    std::map<int32_t, std::shared_ptr<property_base>> properties_;
};

} // namespace krel::media
