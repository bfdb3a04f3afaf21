// The preview windows' view state in the show file: "<pwm>".
#include "krel/show/preview_window_manager_impl.h"
#include "krel/xml_token_reader.h"

#include <cmath>
#include <ostream>

namespace krel::show
{

namespace
{

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

void preview_window_manager::set_window_size(size_t index, double width, double height)
{
    if (index < previews_.size() && std::isfinite(width) && std::isfinite(height))
    {
        previews_[index].width = width;
        previews_[index].height = height;
    }
}

void preview_window_manager::set_canvas_tool(size_t index, int32_t tool)
{
    if (index < previews_.size())
        previews_[index].canvas_tool = tool;
}

void preview_window_manager::set_preview_mode(size_t index, int32_t mode)
{
    if (index < previews_.size())
        previews_[index].preview_mode = mode;
}

void preview_window_manager::write_xml(std::ostream& os) const
{
    os << "<pwm>\n";
    for (const preview_record& r : previews_)
    {
        os << "<pwm_data_iter>\n";
        os << "<preview_window_size> " << finite_or_zero(r.width) << " " << finite_or_zero(r.height)
           << " </preview_window_size>\n";
        os << "<view_zoom>\n" << r.zoom << "\n</view_zoom>\n";
        os << "<view_pan>\n"
           << finite_or_zero(r.pan_x) << " " << finite_or_zero(r.pan_y) << "\n</view_pan>\n";
        os << "<canvas_manipulation_tool>\n" << r.canvas_tool << "\n</canvas_manipulation_tool>\n";
        os << "<set_view_type>\n" << r.view_type << "\n</set_view_type>\n";
        os << "<path_opacity>\n" << r.path_opacity << "\n</path_opacity>\n";
        os << "<preview_mode>\n" << r.preview_mode << "\n</preview_mode>\n";
        os << "<selection_id>\n" << r.selection_id << "\n</selection_id>\n";
        os << "<selection_locked>\n" << (r.selection_locked ? 1 : 0) << "\n</selection_locked>\n";
        os << "<base_container_id>\n" << r.base_container_id << "\n</base_container_id>\n";
        os << "<clips_alignment_mode>\n" << r.clips_alignment_mode << "\n</clips_alignment_mode>\n";
        os << "<display_clip_info>\n" << (r.display_clip_info ? 1 : 0) << "\n</display_clip_info>\n";
        os << "</pwm_data_iter>\n";
    }
    os << "</pwm>\n";
}

void preview_window_manager::read_xml(std::istream& is)
{
    xml_token_reader reader(is, "krel/show/preview_window_manager");
    if (!reader.open({"<pwm>", "<canvas>"}))
        return;
    if (reader.token() == "<pwm>")
        previews_.clear();
    size_t index = 0;
    // Values of an entry past the records are read and dropped.
    const auto record = [&]() -> preview_record*
    { return index < previews_.size() ? &previews_[index] : nullptr; };
    while (reader.next() && reader.ok() && reader.token() != "</pwm>" && reader.token() != "</canvas>")
    {
        // A copy: reading a value moves the reader's token on.
        const std::string t = reader.token();
        if (t == "<pwm_data_iter>")
            previews_.emplace_back();
        else if (t == "</pwm_data_iter>")
            ++index;
        else if (t == "<preview_window_size>")
        {
            double w = 0.0;
            double h = 0.0;
            const bool ok = reader.read(w) && reader.read(h);
            reader.expect("</preview_window_size>");
            if (ok)
                set_window_size(index, w, h);
        }
        else if (t == "<view_zoom>" || t == "<path_opacity>")
        {
            double v = 0.0;
            const bool ok = reader.read_element(v, t == "<view_zoom>" ? "</view_zoom>" : "</path_opacity>");
            if (ok && record())
                (t == "<view_zoom>" ? record()->zoom : record()->path_opacity) = v;
        }
        else if (t == "<view_pan>")
        {
            double x = 0.0;
            double y = 0.0;
            const bool ok = reader.read(x) && reader.read(y);
            reader.expect("</view_pan>");
            if (ok && record())
            {
                record()->pan_x = x;
                record()->pan_y = y;
            }
        }
        else if (t == "<canvas_manipulation_tool>")
        {
            int32_t v = 0;
            if (reader.read_element(v, "</canvas_manipulation_tool>"))
                set_canvas_tool(index, v);
        }
        else if (t == "<preview_mode>")
        {
            int32_t v = 0;
            if (reader.read_element(v, "</preview_mode>"))
                set_preview_mode(index, v);
        }
        else if (t == "<set_view_type>" || t == "<selection_id>" || t == "<base_container_id>" ||
                 t == "<clips_alignment_mode>" || t == "<selection_locked>")
        {
            const std::string close = "</" + t.substr(1);
            int32_t v = 0;
            const bool ok = reader.read_element(v, close);
            if (ok && record())
            {
                preview_record& r = *record();
                if (close == "</set_view_type>")
                    r.view_type = v;
                else if (close == "</selection_id>")
                    r.selection_id = v;
                else if (close == "</base_container_id>")
                    r.base_container_id = v;
                else if (close == "</clips_alignment_mode>")
                    r.clips_alignment_mode = v;
                else
                    r.selection_locked = v != 0;
            }
        }
        else if (t == "<display_clip_info>")
        {
            bool v = false;
            const bool ok = reader.read_flag(v);
            // Its closing tag is read past without a check, as older texts
            // may lack it.
            reader.next();
            if (ok && record())
                record()->display_clip_info = v;
        }
    }
    reader.report(reader.token() == "</pwm>" || reader.token() == "</canvas>",
                  "token == \"</pwm>\" || token == \"</canvas>\"");
    for (size_t i = 0; i < previews_.size(); ++i)
        set_window_size(i, previews_[i].width, previews_[i].height);
}

} // namespace krel::show
