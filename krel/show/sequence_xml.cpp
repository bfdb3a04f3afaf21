// The sequence's element "<ssd>" in the show text and in ".seq" files.
#include "krel/math/vector.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_ids.h"
#include "krel/xml_token_reader.h"

#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/sequence_impl";

template <typename T> void write_lines(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

// The older form kept the free screen's size inside its sub-sequence: a
// look ahead over one "<ssd_map_iter>" that leaves the stream where it was.
std::pair<int32_t, int32_t> prescan_free_resolution(xml_token_reader& reader)
{
    stream_mark mark(reader.stream());
    xml_token_reader scan(reader.stream(), reader.source());
    int32_t width = 1920;
    int32_t height = 1080;
    const auto check = [&scan](std::string_view close)
    { scan.report(scan.token() == close, "back_token == \"" + std::string(close) + "\""); };
    while (scan.good() && scan.token() != "</ssd_map_iter>")
    {
        if (!scan.next())
            break;
        if (scan.token() == "<seq_width>")
        {
            scan.read(width);
            scan.next();
            check("</seq_width>");
        }
        else if (scan.token() == "<seq_height>")
        {
            scan.read(height);
            scan.next();
            check("</seq_height>");
        }
        else if (scan.token() == "<search_md>")
        {
            const std::string line = scan.read_non_empty_line();
            if (line != "</search_md>")
                scan.next();
            else
                scan.set_token(line);
            check("</search_md>");
        }
    }
    mark.restore();
    return {width, height};
}

} // namespace

void sequence::write(std::ostream& os) const
{
    os << "<ssd>\n";
    os << "<ssd_id> " << id_ << " </ssd_id>\n";
    write_lines(os, "ssd_name", single_line(name_));
    write_lines(os, "ssd_size", sub_sequences_.size());
    write_lines(os, "root_aspect_ratio_locked", root_aspect_ratio_locked_ ? 1 : 0);
    for (const auto& s : sub_sequences_)
        os << "<ssd_map_iter>\n" << s->get_screen_id() << "\n" << *s << "</ssd_map_iter>\n";
    if (const auto free = resolutions_.find(-1); free != resolutions_.end())
    {
        os << "<res>\n";
        math::write_vector2(os, math::vector2d(free->second.first, free->second.second));
        os << "\n</res>\n";
    }
    write_lines(os, "is_compo", is_compo_ ? 1 : 0);
    os << "<duration>\n";
    timing::write_time_xml(os, duration_);
    os << "</duration>\n";
    write_lines(os, "auto_loop", auto_loop_ ? 1 : 0);
    write_lines(os, "master_lock", master_lock_ ? 1 : 0);
    write_lines(os, "master_visible", master_visible_ ? 1 : 0);
    write_lines(os, "master_alpha", master_alpha_);
    os << "</ssd>\n";
}

void sequence::read(std::istream& is)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<ssd>"))
        return;
    int32_t size = 0;
    int32_t iter = 0;
    timing::time read_duration;
    while (reader.ok() && reader.token() != "</ssd>")
    {
        if (!reader.next())
            break;
        const std::string& token = reader.token();
        if (token == "<ssd_id>")
            reader.read_element(id_, "</ssd_id>");
        else if (token == "<ssd_name>")
        {
            reader.read_line_element(name_, "</ssd_name>");
            if (name_.empty())
                name_ = "no_name";
        }
        else if (token == "<ssd_size>")
            reader.read_element(size, "</ssd_size>");
        else if (token == "<root_aspect_ratio_locked>")
        {
            int32_t locked = 0;
            if (reader.read_element(locked, "</root_aspect_ratio_locked>"))
                root_aspect_ratio_locked_ = locked != 0;
        }
        else if (token == "<ssd_map_iter>")
        {
            int32_t screen = -1;
            reader.read(screen);
            const auto [width, height] = prescan_free_resolution(reader);
            sub_sequence* target = nullptr;
            if (size_t(iter) < sub_sequences_.size())
                target = sub_sequences_[size_t(iter)].get();
            else
            {
                sub_sequences_.push_back(create_sub_sequence(screen));
                target = sub_sequences_.back().get();
            }
            is >> *target;
            reader.next();
            ++iter;
            if (target->get_screen_id() == -1)
                resolutions_[-1] = {double(width), double(height)};
            reader.check("</ssd_map_iter>");
        }
        else if (token == "<res>")
        {
            double width = 0.0;
            double height = 0.0;
            if (reader.read(width) && reader.read(height))
                resolutions_[-1] = {width, height};
            reader.expect("</res>");
        }
        else if (token == "<is_compo>")
            reader.read_element(is_compo_, "</is_compo>");
        else if (token == "<auto_loop>")
            reader.read_element(auto_loop_, "</auto_loop>");
        else if (token == "<master_lock>")
            reader.read_element(master_lock_, "</master_lock>");
        else if (token == "<master_visible>")
            reader.read_element(master_visible_, "</master_visible>");
        else if (token == "<duration>")
        {
            timing::read_time_xml(is, read_duration);
            reader.expect("</duration>");
        }
        else if (token == "<master_alpha>")
            reader.read_element(master_alpha_, "</master_alpha>");
    }
    reader.check("</ssd>");
    reader.report(size == iter, "size == iter");

    while (sub_sequences_.size() > size_t(iter))
        sub_sequences_.erase(sub_sequences_.begin() + iter);
    reader.report(size == int32_t(sub_sequences_.size()), "size == (int)sub_sequences_.size()");

    // Layer and clip ids must be unique: a repeated, negative or out-of-range
    // id gets a new one above every id seen.
    const std::vector<layer*> layers = get_all_layers();
    int32_t layer_counter = sequence_interface::get_next_layer_id();
    {
        id_repair repair(layer_counter);
        for (layer* l : layers)
            l->set_id(repair.repair(l->get_id()));
    }
    sequence_interface::set_next_layer_id(layer_counter);
    int32_t clip_counter = sequence_interface::get_next_container_id();
    {
        id_repair repair(clip_counter);
        for (layer* l : layers)
            for (const auto& clip : l->get_containers())
            {
                const int32_t id = repair.repair(clip->get_id());
                if (id != clip->get_id())
                    clip->set_id(id);
            }
    }
    sequence_interface::set_next_container_id(clip_counter);

    if (read_duration.get_frame() != 0)
        duration_ = read_duration;
    else if (settings_ != nullptr)
        duration_ = settings_->max_show_time;
    load_stamp_ = next_load_stamp();
}

} // namespace krel::show
