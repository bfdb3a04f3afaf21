// The view state of the time line and the keyframe editor in the show file:
// "<time_line>" and "<keyframe_editor>".
#include "krel/show/keyframe_editor_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/time_line_impl.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace krel::show
{

namespace
{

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

// Two integers, then the closing tag.
std::optional<std::array<int32_t, 2>> read_size(xml_token_reader& reader, std::string_view close)
{
    std::array<int32_t, 2> size{};
    const bool ok = reader.read(size[0]) && reader.read(size[1]);
    reader.expect(close);
    return ok ? std::optional(size) : std::nullopt;
}

} // namespace

void time_line::set_time_pos_range(double min, double max)
{
    min = std::isfinite(min) ? std::clamp(min, 0.0, 1.0) : 0.0;
    max = std::isfinite(max) ? std::clamp(max, 0.0, 1.0) : 1.0;
    if (max < min)
        std::swap(min, max);
    time_pos_min_ = min;
    time_pos_max_ = max;
}

void time_line::write_xml(std::ostream& os) const
{
    std::ostringstream out;
    out.flags(os.flags());
    out.imbue(os.getloc());
    out.precision(os.precision());
    out << "<time_line>\n";
    out << "<time_control_tab>\n" << view_.time_control_tab << "\n</time_control_tab>\n";
    out << "<search_filter>\n" << single_line(view_.search_filter) << "\n</search_filter>\n";
    if (!is_preview_programming())
    {
        out << "<time_current>\n";
        timing::write_time_xml(out, current_time_);
        out << "\n</time_current>\n";
    }
    out << "<time_offset>\n";
    timing::write_time_xml(out, view_.time_offset);
    out << "\n</time_offset>\n";
    out << "<time_pos_min>\n" << time_pos_min_ << "\n</time_pos_min>\n";
    out << "<time_pos_max>\n" << time_pos_max_ << "\n</time_pos_max>\n";
    out << "<play_speed>\n" << speed_ << "\n</play_speed>\n";
    out << "<show_current_region>\n" << view_.show_current_region << "\n</show_current_region>\n";
    out << "<move_region_group>\n" << view_.move_region_group << "\n</move_region_group>\n";
    out << "<ltc_running>\n" << view_.ltc_running << "\n</ltc_running>\n";
    out << "<tc_auto>\n" << view_.tc_auto << "\n</tc_auto>\n";
    out << "<tc_auto_stop>\n" << view_.tc_auto_stop << "\n</tc_auto_stop>\n";
    out << "<tc_id>\n" << view_.tc_id << "\n</tc_id>\n";
    if (view_.time_line_size)
        out << "<time_line_size>\n"
            << (*view_.time_line_size)[0] << "\n"
            << (*view_.time_line_size)[1] << "\n</time_line_size>\n";
    out << "<lock_regions>\n" << view_.lock_regions << "\n</lock_regions>\n";
    out << "<region_display_rt>\n" << view_.region_display_rt << "\n</region_display_rt>\n";
    out << "<source_adjustment_mode> " << view_.source_adjustment_mode << "</source_adjustment_mode>\n";
    out << "<glfi> " << view_.glfi << "</glfi>\n";
    out << "<playhead_follow_mode> " << playhead_follow_mode_.load() << "</playhead_follow_mode>\n";
    out << "</time_line>\n";
    os << out.str();
}

void time_line::read_xml(std::istream& is)
{
    xml_token_reader reader(is, "krel/show/time_line_impl");
    if (!reader.open("<time_line>"))
        return;
    double min = time_pos_min_;
    double max = time_pos_max_;
    while (reader.next() && reader.inside("</time_line>"))
    {
        const std::string t = reader.token();
        if (t == "<time_current>")
        {
            timing::read_time_xml(is, current_time_);
            reader.expect("</time_current>");
        }
        else if (t == "<time_control_tab>")
            read_value(reader, view_.time_control_tab, "</time_control_tab>");
        else if (t == "<search_filter>")
            reader.read_line_element(view_.search_filter, "</search_filter>");
        else if (t == "<time_offset>")
        {
            timing::read_time_xml(is, view_.time_offset);
            reader.expect("</time_offset>");
        }
        else if (t == "<time_pos_min>")
            read_value(reader, min, "</time_pos_min>");
        else if (t == "<time_pos_max>")
            read_value(reader, max, "</time_pos_max>");
        else if (t == "<play_speed>")
        {
            read_value(reader, speed_, "</play_speed>");
            if (update_callback_func_)
            {
                type::show_update_event event{3, 1u << get_type_id(), &speed_};
                call_update_callback(event);
            }
        }
        else if (t == "<frame_rate>")
        {
            int32_t rate = 0;
            if (reader.read_element(rate, "</frame_rate>") && rate > 0)
            {
                // Older files kept the show's rate here.
                if (owner_ != nullptr)
                    owner_->set_framerate(rate);
                else
                    timing::time::set_default_frame_rate(rate);
            }
        }
        else if (t == "<show_current_region>")
            read_flag(reader, view_.show_current_region, "</show_current_region>");
        else if (t == "<move_region_group>")
            read_flag(reader, view_.move_region_group, "</move_region_group>");
        else if (t == "<ltc_running>")
            read_flag(reader, view_.ltc_running, "</ltc_running>");
        else if (t == "<tc_auto>")
            read_flag(reader, view_.tc_auto, "</tc_auto>");
        else if (t == "<tc_auto_stop>")
            read_flag(reader, view_.tc_auto_stop, "</tc_auto_stop>");
        else if (t == "<lock_regions>")
            read_flag(reader, view_.lock_regions, "</lock_regions>");
        else if (t == "<tc_id>")
            read_value(reader, view_.tc_id, "</tc_id>");
        else if (t == "<time_line_size>")
        {
            if (auto size = read_size(reader, "</time_line_size>"))
                view_.time_line_size = size;
        }
        else if (t == "<region_display_rt>")
            read_flag(reader, view_.region_display_rt, "</region_display_rt>");
        else if (t == "<source_adjustment_mode>")
            read_value(reader, view_.source_adjustment_mode, "</source_adjustment_mode>");
        else if (t == "<glfi>")
            read_value(reader, view_.glfi, "</glfi>");
        else if (t == "<playhead_follow_mode>")
        {
            // Read past: the follow mode is the user's current choice.
            int32_t ignored = 0;
            reader.read_element(ignored, "</playhead_follow_mode>");
        }
    }
    reader.check("</time_line>");
    set_time_pos_range(min, max);
    if (update_callback_func_)
    {
        double range[2] = {time_pos_min_, time_pos_max_};
        type::show_update_event event{14, 1u << get_type_id(), range};
        call_update_callback(event);
    }
    dirty_ = true;
    update_requested_ = true;
}

void keyframe_editor::write_xml(std::ostream& os) const
{
    os << "<keyframe_editor>\n";
    for (const window_record& w : windows_)
    {
        os << "<key_data_iter>\n";
        os << "<pan_zoom_in_x>\n" << w.pan_zoom_in_x << "\n</pan_zoom_in_x>\n";
        os << "<pan_zoom_out_x>\n" << w.pan_zoom_out_x << "\n</pan_zoom_out_x>\n";
        os << "<pan_zoom_in_y>\n" << w.pan_zoom_in_y << "\n</pan_zoom_in_y>\n";
        os << "<pan_zoom_out_y>\n" << w.pan_zoom_out_y << "\n</pan_zoom_out_y>\n";
        os << "<grid_subdivisions>\n" << w.grid_subdivisions << "\n</grid_subdivisions>\n";
        os << "<sync_with_timeline>\n" << w.sync_with_timeline << "\n</sync_with_timeline>\n";
        if (w.editor_size)
            os << "<keyframe_editor_size>\n"
               << (*w.editor_size)[0] << "\n"
               << (*w.editor_size)[1] << "\n</keyframe_editor_size>\n";
        os << "</key_data_iter>\n";
    }
    os << "</keyframe_editor>\n";
}

void keyframe_editor::read_xml(std::istream& is)
{
    xml_token_reader reader(is, "krel/show/keyframe_editor");
    if (!reader.open("<keyframe_editor>"))
        return;
    size_t index = 0;
    window_record* current = nullptr;
    while (reader.next() && reader.inside("</keyframe_editor>"))
    {
        const std::string t = reader.token();
        if (t == "<key_data_iter>")
            current = index < windows_.size() ? &windows_[index] : nullptr;
        else if (t == "</key_data_iter>")
        {
            ++index;
            current = nullptr;
        }
        else if (current == nullptr)
        {
            // Entries past the records: their values pass as plain tokens,
            // except the flag and the size, which are read and dropped.
            if (t == "<sync_with_timeline>")
            {
                bool ignored = false;
                read_flag(reader, ignored, "</sync_with_timeline>");
            }
            else if (t == "<keyframe_editor_size>")
                read_size(reader, "</keyframe_editor_size>");
        }
        else if (t == "<pan_zoom_in_x>")
            read_value(reader, current->pan_zoom_in_x, "</pan_zoom_in_x>");
        else if (t == "<pan_zoom_out_x>")
            read_value(reader, current->pan_zoom_out_x, "</pan_zoom_out_x>");
        else if (t == "<pan_zoom_in_y>")
            read_value(reader, current->pan_zoom_in_y, "</pan_zoom_in_y>");
        else if (t == "<pan_zoom_out_y>")
            read_value(reader, current->pan_zoom_out_y, "</pan_zoom_out_y>");
        else if (t == "<grid_subdivisions>")
            read_value(reader, current->grid_subdivisions, "</grid_subdivisions>");
        else if (t == "<sync_with_timeline>")
            read_flag(reader, current->sync_with_timeline, "</sync_with_timeline>");
        else if (t == "<keyframe_editor_size>")
        {
            if (auto size = read_size(reader, "</keyframe_editor_size>"))
                current->editor_size = size;
        }
    }
    reader.check("</keyframe_editor>");
}

} // namespace krel::show
