#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/view_control.h"
#include "krel/xml_utils.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "scene_graph_impl";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

// The tokens of a <data> element whose content is not read, nested <data>
// elements included, up to and with its closing tag.
void skip_data(std::istream& is)
{
    int depth = 1;
    std::string token;
    while (depth > 0 && is >> token)
    {
        if (token == "<data>")
            ++depth;
        else if (token == "</data>")
            --depth;
    }
}

// Whole lines up to one that is the closing tag (kept out), joined with line
// feeds: the element's content as written.
std::string read_verbatim(std::istream& is, const std::string& closing_tag)
{
    std::string line, text;
    std::getline(is, line); // the rest of the opening tag's line
    bool first = true;
    while (std::getline(is, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == closing_tag)
            return text;
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    report_assertion(false, ("token == \"" + closing_tag + "\"").c_str(), source_file, __LINE__);
    return text;
}

} // namespace

void scene_graph::write_led_processor_ui(std::ostream& os) const
{
    const sg_editor_state& s = editor_state_;
    os << "<led_processor_ui>\n";
    const auto entry = [&os](const char* key, int value) {
        os << "<" << key << ">\n" << value << "\n</" << key << ">\n";
    };
    entry("is_snap_enabled", s.is_snap_enabled);
    entry("is_snap_grid_visible", s.is_snap_grid_visible);
    entry("are_borders_locked", s.are_borders_locked);
    entry("are_quad_tools_visible", s.are_quad_tools_visible);
    entry("are_distance_lines_visible", s.are_distance_lines_visible);
    entry("is_dmx_fixture_config_visible", s.is_dmx_fixture_config_visible);
    entry("dmx_output_view", s.dmx_output_view);
    entry("keep_dmx_edit", s.keep_dmx_edit);
    os << "</led_processor_ui>\n";
}

void scene_graph::read_led_processor_ui(std::istream& is)
{
    sg_editor_state& s = editor_state_;
    xml_reader reader(is);
    // Each value is stored only when it could be read; the borders' lock is
    // written for the editor but not taken back.
    const auto flag = [&reader, &is](const char* key, bool& destination)
    {
        reader.add_handler(key,
                           [&is, &destination]
                           {
                               int v = 0;
                               if (is >> v)
                                   destination = v > 0;
                           });
    };
    reader.read_element("led_processor_ui",
                        [&]
                        {
                            flag("is_snap_enabled", s.is_snap_enabled);
                            flag("is_snap_grid_visible", s.is_snap_grid_visible);
                            flag("are_quad_tools_visible", s.are_quad_tools_visible);
                            flag("are_distance_lines_visible", s.are_distance_lines_visible);
                            flag("is_dmx_fixture_config_visible", s.is_dmx_fixture_config_visible);
                            reader.add_checked_int_handler("dmx_output_view", s.dmx_output_view);
                            flag("keep_dmx_edit", s.keep_dmx_edit);
                        });
}

void scene_graph::write(std::ostream& os) const
{
    os << "<sg>\n";
    write_root_primitive(os);
    os << "<world_size>\n";
    xml::write_double(os, world_size_[0]);
    os << ' ';
    xml::write_double(os, world_size_[1]);
    os << ' ';
    xml::write_double(os, world_size_[2]);
    os << "\n</world_size>\n";
    os << "\n<sg_ui>\n" << editor_state_.sg_ui_text << "\n</sg_ui>\n";
    os << "\n<sg_animation_key_interface>\n";
    key_interface_->write(os);
    os << "\n</sg_animation_key_interface>\n";
    write_next_primitive_id(os);
    os << "\n<led_processor_ui>\n";
    write_led_processor_ui(os);
    os << "\n</led_processor_ui>\n";
    os << "</sg>\n";
}

bool scene_graph::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<sg>"))
        return false;
    clear_state_key_data();
    bool next_id_read = false;
    int32_t expected_items = 0;
    int32_t items = 0;
    std::string token;
    while (is >> token && token != "</sg>")
    {
        if (token == "<root_primitive>")
        {
            root_.load(is);
            root_.id_ = 0;
            root_.invalidate_caches();
            xml::check_close(is, "</root_primitive>", source_file);
        }
        else if (token == "<sg_size>")
            // Only compared with the items read; never sizes anything.
            read_value(is, expected_items, "</sg_size>");
        else if (token == "<sg_list>")
        {
            clear_state_key_data();
            read_list_form(is, items);
            report_assertion(expected_items == items, "sg_size == iter", source_file, __LINE__);
        }
        else if (token == "<world_size>")
        {
            math::vector3d size = world_size_;
            is >> size[0] >> size[1] >> size[2];
            world_size_ = size;
            xml::check_close(is, "</world_size>", source_file);
        }
        else if (token == "<sg_ui_view_control>")
        {
            // The editor's free view comes with the scene editor; the
            // element is read so that what follows is found.
            view_control view;
            read_view_control(is, view);
            xml::check_close(is, "</sg_ui_view_control>", source_file);
        }
        else if (token == "<sg_ui>")
            editor_state_.sg_ui_text = read_verbatim(is, "</sg_ui>");
        else if (token == "<sg_animation_key_interface>")
        {
            key_interface_->read(is);
            xml::check_close(is, "</sg_animation_key_interface>", source_file);
        }
        else if (token == "<next_primitive_id>")
        {
            read_value(is, next_primitive_id_, "</next_primitive_id>");
            next_id_read = true;
        }
        else if (token == "<led_processor_ui>")
        {
            read_led_processor_ui(is);
            editor_state_.led_refresh_mask |= 0xffu;
            xml::check_close(is, "</led_processor_ui>", source_file);
        }
    }
    xml::check_token(token, "</sg>", source_file);
    if (!next_id_read)
        next_primitive_id_ = 1;
    // Ids come from the file: the counter ends above every id, and a repeated
    // id is renumbered, so no later add_primitive hands out a live id.
    check_loaded_ids();
    scene_changed_ = true;
    primitives_moved_signal_.emit();
    changed_signal_.emit();
    return true;
}

void scene_graph::read_list_form(std::istream& is, int32_t& items)
{
    std::string token;
    while (is >> token && token != "</sg_list>")
    {
        if (token != "<sg_list_iter>")
            continue;
        int32_t key = 0;
        int32_t type = 0;
        while (is >> token && token != "</sg_list_iter>")
        {
            if (token == "<key>")
                read_value(is, key, "</key>");
            else if (token == "<type>")
                read_value(is, type, "</type>");
            else if (token == "<data>")
            {
                const std::streampos start = is.tellg();
                primitive::pointer made;
                if (type == 0 || type == 1 || type == 2 || type == 4 || type == 6)
                    made = create_primitive(type, std::string());
                if (made)
                {
                    made->load(is);
                    xml::check_close(is, "</data>", source_file);
                    xml::restore(is, start);
                    int32_t parent_id = -1;
                    std::string inner;
                    int depth = 1;
                    while (depth > 0 && is >> inner)
                    {
                        if (inner == "<data>")
                            ++depth;
                        else if (inner == "</data>")
                            --depth;
                        else if (inner == "<parent_id>" && depth == 1)
                            read_value(is, parent_id, "</parent_id>");
                    }
                    made->id_ = key;
                    made->invalidate_caches();
                    primitive* parent = parent_id == key ? nullptr : get_primitive(parent_id);
                    const bool placed = parent && parent->add_child(made);
                    if (!placed)
                    {
                        if (parent)
                            // The parent would end up inside the item's own
                            // subtree: every walk of the tree would run forever.
                            log_stream::warning("scene_graph")
                                << "scene_graph : primitive " << key << " cannot hang under " << parent_id
                                << ", which is part of its own subtree; it goes under the root";
                        else if (parent_id == key && key > 0)
                            log_stream::warning("scene_graph")
                                << "scene_graph : primitive " << key
                                << " names itself as its parent; it goes under the root";
                        root_.add_child(made);
                    }
                }
                else
                {
                    skip_data(is);
                    report_assertion(false, "token == \"</data>\"", source_file, __LINE__);
                }
                ++items;
            }
        }
        xml::check_token(token, "</sg_list_iter>", source_file);
    }
    xml::check_token(token, "</sg_list>", source_file);
}

void scene_graph::write_primitive_save(std::ostream& os, const std::vector<primitive*>& primitives) const
{
    const scene_state_key* preset = key_interface_->get_current_state_key();
    os << "<primitive_save>\n";
    for (const primitive* p : primitives)
    {
        if (!p)
            continue;
        os << "<sg_list_iter>\n";
        os << "<key> " << p->id_ << " </key>\n";
        os << "<type>\n" << p->get_type() << "\n</type>\n";
        os << "<data>\n";
        p->save(os, true);
        os << "\n</data>\n";
        if (preset)
            for (const sg_animation_key_data& d : preset->key_data_)
                if (d.sg_id == p->id_)
                {
                    os << "<sak>\n<sak_id>\n" << preset->id_ << "</sak_id>\n<sakd>\n";
                    d.write(os);
                    os << "</sakd>\n</sak>\n";
                    break;
                }
        os << "</sg_list_iter>\n";
    }
    os << "</primitive_save>\n";
}

void scene_graph::read_primitive_save(std::istream& is)
{
    std::string token;
    while (is >> token && token != "</primitive_save>")
    {
        if (token != "<sg_list_iter>")
            continue;
        int32_t id = 0;
        int32_t type = 0;
        primitive* target = nullptr;
        while (is >> token && token != "</sg_list_iter>")
        {
            if (token == "<key>")
                read_value(is, id, "</key>");
            else if (token == "<type>")
                read_value(is, type, "</type>");
            else if (token == "<data>")
            {
                target = id > 0 ? get_primitive(id) : nullptr;
                if (!target)
                {
                    if (primitive::pointer made = create_primitive(type, std::string()))
                    {
                        add_primitive(made, true);
                        target = made.get();
                    }
                }
                if (target && target->get_type() == type)
                {
                    const int32_t given = target->id_;
                    target->load(is);
                    target->invalidate_caches();
                    if (target->id_ != given)
                        // A recreated primitive takes its stored id back, and
                        // its preset entries follow it.
                        for (scene_state_key& key : key_interface_->get_state_keys())
                            if (sg_animation_key_data* d = key.find_key_data(given))
                            {
                                if (key.find_key_data(target->id_))
                                    key.remove_key_data(given);
                                else
                                    d->sg_id = target->id_;
                            }
                    xml::check_close(is, "</data>", source_file);
                }
                else
                {
                    // Another kind under that id: its data is not ours to read.
                    skip_data(is);
                    report_assertion(false, "token == \"</data>\"", source_file, __LINE__);
                }
            }
            else if (token == "<sak>")
            {
                primitive* p = id >= 0 ? get_primitive(id) : nullptr;
                if (!p)
                {
                    xml::check_close(is, "</sak>", source_file);
                    continue;
                }
                int32_t preset_id = -1;
                if (xml::read_open_tag(is, "<sak_id>"))
                    read_value(is, preset_id, "</sak_id>");
                xml::read_open_tag(is, "<sakd>");
                sg_animation_key_data read(-1, -1, -1);
                read.read(is);
                xml::check_close(is, "</sakd>", source_file);
                for (scene_state_key& key : key_interface_->get_state_keys())
                    if (key.id_ == preset_id)
                    {
                        if (sg_animation_key_data* d = key.find_key_data(p->id_))
                            *d = read;
                        break;
                    }
                xml::check_close(is, "</sak>", source_file);
            }
        }
        xml::check_token(token, "</sg_list_iter>", source_file);
    }
    xml::check_token(token, "</primitive_save>", source_file);
    check_loaded_ids();
    root_.invalidate_caches();
}

void scene_graph::write_primitive_selection(std::ostream& os, const std::vector<primitive*>& primitives) const
{
    os << "<primitive_selection>\n";
    os << "<cur_sel>\n" << editor_state_.current_primitive_id << "</cur_sel>\n";
    for (const primitive* p : primitives)
        if (p)
            os << "<sg_list_iter>\n<key> " << p->id_ << " </key>\n</sg_list_iter>\n";
    os << "</primitive_selection>\n";
}

void scene_graph::read_primitive_selection(std::istream& is)
{
    std::vector<int32_t> ids;
    std::string token;
    while (is >> token && token != "</primitive_selection>")
    {
        if (token == "<cur_sel>")
            read_value(is, editor_state_.current_primitive_id, "</cur_sel>");
        else if (token == "<sg_list_iter>")
        {
            while (is >> token && token != "</sg_list_iter>")
                if (token == "<key>")
                {
                    int32_t id = -1;
                    read_value(is, id, "</key>");
                    ids.push_back(id);
                }
            xml::check_token(token, "</sg_list_iter>", source_file);
        }
    }
    xml::check_token(token, "</primitive_selection>", source_file);
    for (primitive* p : get_all_primitives())
        p->sel_ = false;
    for (int32_t id : ids)
        if (primitive* p = get_primitive(id))
            p->sel_ = true;
}

} // namespace krel::sg
