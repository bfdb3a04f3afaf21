// The show root's element "<show_interface>" with the conversion of the
// older layer and region lists.
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_region.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/xml_token_reader.h"

#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source = "krel/show/show_interface";

template <typename T> void put(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

void put_time(std::ostream& os, const char* tag, const timing::time& value)
{
    os << '<' << tag << ">\n";
    timing::write_time_xml(os, value);
    os << "\n</" << tag << ">\n";
}

template <typename T> void read_value(xml_token_reader& reader, T& field, std::string_view close)
{
    T value{};
    if (reader.read_element(value, close))
        field = value;
}

void read_flag(xml_token_reader& reader, bool& field, std::string_view close)
{
    bool value = false;
    if (reader.read_flag(value))
        field = value;
    reader.expect(close);
}

// The free sub-sequence of the first sequence, which takes older layer and
// region lists.
sub_sequence* first_free_sub_sequence(sequence_interface& list)
{
    sequence* first = list.get_sequences_size() > 0 ? list.get_sequence(0) : nullptr;
    return first != nullptr ? first->find_sub_sequence_by_screen(-1) : nullptr;
}

} // namespace

void show_interface::write_xml(std::ostream& os)
{
    timing::scoped_duration_log duration("::krel::show_interface::operator<<", 0);
    time_engine& clock = settings_.get_clock();
    os << "<show_interface>\n";
    {
        std::lock_guard lock(clock.get_mutex());
        put(os, "framerate", clock.get_framerate());
        put(os, "network_sync_max_frame_offset", clock.get_max_frame_offset());
        put(os, "network_sync_max_avg_frame_offset", clock.get_max_avg_frame_offset());
        put(os, "network_sync_max_system_time_frame_offset", clock.get_max_system_time_frame_offset());
    }
    os << "<time_line>\n";
    controller_.time_line_.write_xml(os);
    os << "</time_line>\n";
    os << "<time_code_interface>\n";
    controller_.time_code_interface_.write_xml(os);
    os << "</time_code_interface>\n";
    os << "<show_pwm>\n";
    controller_.preview_window_manager_.write_xml(os);
    os << "</show_pwm>\n";
    os << "<media_file_interface>\n<mfi>\n</mfi>\n</media_file_interface>\n";
    os << "<show_keyframe_editor>\n";
    controller_.keyframe_editor_.write_xml(os);
    os << "</show_keyframe_editor>\n";
    os << "<show_sequence_interface>\n";
    settings_.get_sequence_interface().write_xml(os);
    os << "</show_sequence_interface>\n";
    os << "<si_super_widget_size>\n"
       << super_widget_size_[0] << " " << super_widget_size_[1] << "</si_super_widget_size>\n";
    os << "<default_clips_color>\n" << show_data::media_mode_count << "\n";
    for (const clip_colour& c : settings_.default_clips_color)
        os << c.r << " " << c.g << " " << c.b << " ";
    os << "\n</default_clips_color>\n";
    put_time(os, "sequence_show_time", settings_.sequence_show_time);
    put_time(os, "composition_show_time", settings_.composition_show_time);
    put_time(os, "region_show_time", settings_.region_show_time);
    put_time(os, "clip_show_time", settings_.clip_show_time);
    put_time(os, "marker_clip_time", settings_.marker_clip_time);
    put(os, "cross_fade_threshold_sec", settings_.cross_fade_threshold_sec);
    put(os, "global_free_run", settings_.global_free_run ? 1 : 0);
    put(os, "time_code_sync_max_frame_offset", settings_.time_code_sync_max_frame_offset);
    put(os, "time_code_sync_min_consecutive_frames", settings_.time_code_sync_min_consecutive_frames);
    put(os, "time_code_sync_min_audio_level", settings_.time_code_sync_min_audio_level);
    put(os, "audio_sync_max_frame_offset", settings_.audio_sync_max_frame_offset);
    put(os, "freerun_sync_max_frame_offset", settings_.freerun_sync_max_frame_offset);
    put(os, "default_frame_number_mode", settings_.default_frame_number_mode != 0 ? "FS" : "F0");
    put(os, "default_media_play_mode", settings_.default_media_play_mode);
    put(os, "default_media_volume", settings_.default_media_volume);
    put(os, "keep_media_resolution", settings_.keep_media_resolution ? 1 : 0);
    put(os, "is_current_sequence_selection_locked", settings_.is_current_sequence_selection_locked ? 1 : 0);
    put(os, "are_clip_loop_cuts_enabled", settings_.are_clip_loop_cuts_enabled ? 1 : 0);
    put(os, "are_clip_icons_enabled", settings_.are_clip_icons_enabled ? 1 : 0);
    put(os, "show_regions_markers", settings_.show_regions_markers ? 1 : 0);
    put(os, "auto_create_regions_cues", settings_.auto_create_regions_cues ? 1 : 0);
    os << "</show_interface>\n";
}

void show_interface::read_xml(std::istream& is)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<show_interface>"))
        return;
    time_engine& clock = settings_.get_clock();
    bool layer_list = false;
    bool region_list = false;
    std::streampos layer_list_at;
    std::streampos region_list_at;

    // Scans tokens up to `close`, keeping the position before the last `tag`.
    const auto scan = [&](std::string_view close, std::string_view tag, std::streampos& at, bool& found)
    {
        while (reader.ok())
        {
            const std::streampos before = is.tellg();
            if (!reader.next() || reader.token() == close)
                break;
            if (reader.token() == tag)
            {
                at = before;
                found = true;
            }
        }
        reader.check(close);
    };

    std::streampos before_token = is.tellg();
    for (; reader.next() && reader.inside("</show_interface>"); before_token = is.tellg())
    {
        const std::string t = reader.token();
        if (t == "<layer_interface>")
            scan("</layer_interface>", "<layer_list>", layer_list_at, layer_list);
        else if (t == "<time_line>")
        {
            const std::streampos after = is.tellg();
            controller_.time_line_.read_xml(is);
            reader.expect("</time_line>");
            is.clear();
            is.seekg(after);
            scan("</time_line>", "<region_list>", region_list_at, region_list);
        }
        else if (t == "<time_code_interface>")
        {
            controller_.time_code_interface_.read_xml(is);
            reader.expect("</time_code_interface>");
        }
        else if (t == "<show_pwm>" || t == "<canvas>")
        {
            const std::streampos inside = is.tellg();
            controller_.preview_window_manager_.read_xml(is);
            if (t == "<canvas>" && is.tellg() == inside && before_token != std::streampos(-1))
            {
                // An older text whose "<canvas>" is the element itself.
                is.clear();
                is.seekg(before_token);
                controller_.preview_window_manager_.read_xml(is);
                reader.set_token("</canvas>");
            }
            else
                reader.next();
            reader.report(reader.token() == "</canvas>" || reader.token() == "</show_pwm>",
                          "token == \"</canvas>\" || token == \"</show_pwm>\"");
        }
        else if (t == "<media_file_interface>")
        {
            xml_token_reader mfi(is, "krel/show/media_file_interface_impl");
            if (mfi.open("<mfi>"))
            {
                while (mfi.next() && mfi.inside("</mfi>"))
                {
                }
                mfi.check("</mfi>");
            }
            reader.expect("</media_file_interface>");
        }
        else if (t == "<show_keyframe_editor>")
        {
            controller_.keyframe_editor_.read_xml(is);
            reader.expect("</show_keyframe_editor>");
        }
        else if (t == "<show_sequence_interface>")
        {
            settings_.get_sequence_interface().read_xml(is);
            reader.expect("</show_sequence_interface>");
        }
        else if (t == "<si_super_widget_size>")
        {
            std::array<int32_t, 2> size{};
            const bool ok = reader.read(size[0]) && reader.read(size[1]);
            reader.expect("</si_super_widget_size>");
            if (ok)
                super_widget_size_ = size;
        }
        else if (t == "<si_layer_height>" || t == "<si_master_layer_height>")
        {
            int32_t ignored = 0;
            reader.read_element(ignored, "</" + t.substr(1));
        }
        else if (t == "<default_clips_color>")
        {
            int64_t count = 0;
            if (reader.read(count))
            {
                // Entries past the media modes are read and dropped; a count
                // beyond the text ends with the stream.
                for (int64_t i = 0; i < count && reader.ok(); ++i)
                {
                    double rgb[3] = {0.0, 0.0, 0.0};
                    if (!(reader.read(rgb[0]) && reader.read(rgb[1]) && reader.read(rgb[2])))
                        break;
                    if (i < static_cast<int64_t>(show_data::media_mode_count))
                        settings_.default_clips_color[static_cast<size_t>(i)] = {rgb[0], rgb[1], rgb[2], 1.0};
                }
            }
            reader.expect("</default_clips_color>");
        }
        else if (t == "<framerate>")
        {
            int32_t rate = 0;
            const bool ok = reader.read(rate);
            reader.next();
            if (ok)
                set_framerate(rate);
            reader.check("</framerate>");
        }
        else if (t == "<network_sync_max_frame_offset>" || t == "<network_sync_max_avg_frame_offset>")
        {
            double value = 0.0;
            if (reader.read_element(value, "</" + t.substr(1)))
            {
                std::lock_guard lock(clock.get_mutex());
                if (t == "<network_sync_max_frame_offset>")
                    clock.set_max_frame_offset(value);
                else
                    clock.set_max_avg_frame_offset(value);
            }
        }
        else if (t == "<network_sync_max_system_time_frame_offset>")
        {
            uint32_t value = 0;
            if (reader.read_element(value, "</network_sync_max_system_time_frame_offset>"))
            {
                std::lock_guard lock(clock.get_mutex());
                clock.set_max_system_time_frame_offset(value);
            }
        }
        else if (t == "<sequence_show_time>" || t == "<composition_show_time>" || t == "<region_show_time>" ||
                 t == "<clip_show_time>" || t == "<marker_clip_time>")
        {
            timing::time& field = t == "<sequence_show_time>"      ? settings_.sequence_show_time
                                  : t == "<composition_show_time>" ? settings_.composition_show_time
                                  : t == "<region_show_time>"      ? settings_.region_show_time
                                  : t == "<clip_show_time>"        ? settings_.clip_show_time
                                                                   : settings_.marker_clip_time;
            timing::read_time_xml(is, field);
            reader.expect("</" + t.substr(1));
        }
        else if (t == "<cross_fade_threshold_sec>")
            read_value(reader, settings_.cross_fade_threshold_sec, "</cross_fade_threshold_sec>");
        else if (t == "<time_code_sync_max_frame_offset>")
            read_value(reader, settings_.time_code_sync_max_frame_offset,
                       "</time_code_sync_max_frame_offset>");
        else if (t == "<time_code_sync_min_audio_level>")
            read_value(reader, settings_.time_code_sync_min_audio_level, "</time_code_sync_min_audio_level>");
        else if (t == "<audio_sync_max_frame_offset>")
            read_value(reader, settings_.audio_sync_max_frame_offset, "</audio_sync_max_frame_offset>");
        else if (t == "<freerun_sync_max_frame_offset>")
            read_value(reader, settings_.freerun_sync_max_frame_offset, "</freerun_sync_max_frame_offset>");
        else if (t == "<default_media_volume>")
            read_value(reader, settings_.default_media_volume, "</default_media_volume>");
        else if (t == "<time_code_sync_min_consecutive_frames>")
            read_value(reader, settings_.time_code_sync_min_consecutive_frames,
                       "</time_code_sync_min_consecutive_frames>");
        else if (t == "<global_free_run>")
            read_flag(reader, settings_.global_free_run, "</global_free_run>");
        else if (t == "<keep_media_resolution>")
            read_flag(reader, settings_.keep_media_resolution, "</keep_media_resolution>");
        else if (t == "<is_current_sequence_selection_locked>")
            read_flag(reader, settings_.is_current_sequence_selection_locked,
                      "</is_current_sequence_selection_locked>");
        else if (t == "<are_clip_loop_cuts_enabled>")
            read_flag(reader, settings_.are_clip_loop_cuts_enabled, "</are_clip_loop_cuts_enabled>");
        else if (t == "<are_clip_icons_enabled>")
            read_flag(reader, settings_.are_clip_icons_enabled, "</are_clip_icons_enabled>");
        else if (t == "<show_regions_markers>")
            read_flag(reader, settings_.show_regions_markers, "</show_regions_markers>");
        else if (t == "<auto_create_regions_cues>")
            read_flag(reader, settings_.auto_create_regions_cues, "</auto_create_regions_cues>");
        else if (t == "<default_frame_number_mode>")
        {
            reader.next();
            settings_.default_frame_number_mode = reader.token() == "FS" ? 1 : 0;
            reader.expect("</default_frame_number_mode>");
        }
        else if (t == "<default_media_play_mode>")
            read_value(reader, settings_.default_media_play_mode, "</default_media_play_mode>");
    }
    reader.check("</show_interface>");
    // The conversions seek back; the stream is then left right after the
    // element (or at the end of a text that ends with it).
    const bool at_end = is.eof();
    is.clear();
    const std::streampos end = at_end ? std::streampos(-1) : is.tellg();

    if (layer_list)
        convert_layer_list(is, layer_list_at);
    if (region_list)
        convert_region_list(is, region_list_at);
    is.clear();
    if (end != std::streampos(-1))
        is.seekg(end);
    else
    {
        is.seekg(0, std::ios::end);
        is.setstate(std::ios::eofbit);
    }

    controller_.layer_interface_.set_playback_speed(controller_.time_line_.get_speed());

    controller_.time_line_.set_dirty(true);
    controller_.time_line_.request_update();
    controller_.time_line_.update_regions();
    controller_.time_line_.update_timeline_layers();
}

void show_interface::convert_layer_list(std::istream& is, std::streampos at)
{
    is.clear();
    is.seekg(at);
    xml_token_reader reader(is, source);
    if (!reader.open("<layer_list>"))
        return;
    sequence_interface& list = settings_.get_sequence_interface();
    sub_sequence* s = first_free_sub_sequence(list);
    if (s != nullptr)
    {
        reader.report(s->get_num_layers() == 1, "show_s->get_num_layers() == 1");
        list.get_sequence(0)->set_current_screen_id(s->get_screen_id());
    }
    list.set_current_sequence_by_index(0);
    while (reader.next() && reader.inside("</layer_list>"))
    {
        if (reader.token() != "<layer_list_iter>")
            continue;
        layer read(&settings_);
        layer_xml_read(is, read);
        reader.next();
        if (s != nullptr)
            s->insert_layer_copy(read, -1, true, true);
        reader.check("</layer_list_iter>");
    }
    reader.check("</layer_list>");
    list.renumber_ids();
}

void show_interface::convert_region_list(std::istream& is, std::streampos at)
{
    is.clear();
    is.seekg(at);
    xml_token_reader reader(is, source);
    if (!reader.open("<region_list>"))
        return;
    sub_sequence* s = first_free_sub_sequence(settings_.get_sequence_interface());
    if (s != nullptr)
        reader.report(s->get_num_regions() == 0, "show_s->get_num_regions() == 0");
    while (reader.next() && reader.inside("</region_list>"))
    {
        if (reader.token() != "<region_list_iter>")
            continue;
        time_region region;
        read_time_region(is, region);
        reader.next();
        if (s != nullptr)
            s->add_region_copy(region, true, true);
        reader.check("</region_list_iter>");
    }
    reader.check("</region_list>");
}

std::ostream& operator<<(std::ostream& os, show_interface& show)
{
    show.write_xml(os);
    return os;
}

std::istream& operator>>(std::istream& is, show_interface& show)
{
    show.read_xml(is);
    return is;
}

} // namespace krel::show
