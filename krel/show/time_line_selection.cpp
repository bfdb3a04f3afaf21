#include "krel/show/time_line_selection.h"

#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/xml_utils.h"

#include <mutex>
#include <sstream>

namespace krel::show
{
namespace
{

void write_int(std::ostream& os, const char* tag, int32_t value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

} // namespace

time_line_selection::time_line_selection(show_interface* owner, bool follow_composition) : show(owner)
{
    if (!show)
        return;
    show_data& settings = show->get_settings();
    sequence_interface& sequences = settings.get_sequence_interface();

    if (sequence* current = sequences.get_current_sequence(follow_composition))
    {
        seq_id = current->get_id();
        for (const auto& sub : current->get_sub_sequences())
        {
            if (auto single = sub->get_single_selected_container())
            {
                lc_id = single->get_id();
                break;
            }
        }
        if (layer* l = current->get_current_layer())
            layer_id = l->get_id();
        for (const auto& clip : current->get_selected_containers())
            sel_lcs.push_back(clip->get_id());
        next_generate_sub_sequence_id = sequence_interface::get_next_sub_sequence_id();
    }
    if (sequence* current = sequences.get_current_sequence(true))
    {
        if (sub_sequence* sub = current->get_current_sub_sequence())
            sub_seq_id = sub->get_id();
        next_generate_layer_id = sequence_interface::get_next_layer_id();
        next_generate_container_id = sequence_interface::get_next_container_id();
    }
    if (sequence* own = sequences.find_sequence(sequences.get_current_sequence_id(false)))
    {
        for (const auto& sub : own->get_sub_sequences())
        {
            if (sub->get_screen_id() != -1)
                continue;
            if (sub->find_region(sub->get_current_region_id()))
                region_id = sub->get_current_region_id();
            break;
        }
    }
    is_comp_ed_enabled = sequences.is_composition_editing();
    comp_time = is_comp_ed_enabled ? sequences.get_composition_local_time()
                                   : settings.get_clock().get_current_time();
}

void time_line_selection::reset()
{
    seq_id = sub_seq_id = lc_id = region_id = layer_id = -1;
    comp_time = timing::time();
    sel_lcs.clear();
    is_comp_ed_enabled = false;
    next_generate_sub_sequence_id = next_generate_layer_id = next_generate_container_id = -1;
}

void time_line_selection::write(std::ostream& os) const
{
    write_int(os, "seq_id", seq_id);
    write_int(os, "sub_seq_id", sub_seq_id);
    write_int(os, "lc_id", lc_id);
    write_int(os, "region_id", region_id);
    write_int(os, "layer_id", layer_id);
    os << "<comp_time>\n";
    timing::write_time_xml(os, comp_time);
    os << "\n</comp_time>\n";
    for (int32_t id : sel_lcs)
        write_int(os, "sel_lcs", id);
    write_int(os, "is_comp_ed_enabled", is_comp_ed_enabled ? 1 : 0);
    write_int(os, "next_generate_sub_sequence_id", next_generate_sub_sequence_id);
    write_int(os, "next_generate_layer_id", next_generate_layer_id);
    write_int(os, "next_generate_container_id", next_generate_container_id);
}

void time_line_selection::read(std::istream& is)
{
    reset();
    std::vector<int> ids;
    {
        xml_reader reader(is);
        reader.add_checked_int_handler("seq_id", seq_id)
            .add_checked_int_handler("sub_seq_id", sub_seq_id)
            .add_checked_int_handler("lc_id", lc_id)
            .add_checked_int_handler("region_id", region_id)
            .add_checked_int_handler("layer_id", layer_id)
            .add_time_handler("comp_time", comp_time)
            .add_int_list_handler("sel_lcs", ids)
            .add_bool_handler("is_comp_ed_enabled", is_comp_ed_enabled)
            .add_checked_int_handler("next_generate_sub_sequence_id", next_generate_sub_sequence_id)
            .add_checked_int_handler("next_generate_layer_id", next_generate_layer_id)
            .add_checked_int_handler("next_generate_container_id", next_generate_container_id);
        reader.read_pending();
    }
    sel_lcs.assign(ids.begin(), ids.end());
}

std::string time_line_selection::to_xml_string(show_interface* show)
{
    std::ostringstream os;
    time_line_selection(show, false).write(os);
    return os.str();
}

time_line_selection time_line_selection::from_xml_string(show_interface* show, const std::string& text,
                                                         bool follow_composition)
{
    time_line_selection record(show, follow_composition);
    std::istringstream is(text);
    record.read(is);
    return record;
}

std::string show_interface::get_transport_state()
{
    sequence_interface& sequences = settings_.get_sequence_interface();
    sequence* current = sequences.get_current_sequence(true);
    double speed = 0.0;
    {
        std::lock_guard<std::recursive_mutex> lock(settings_.get_clock().get_mutex());
        speed = settings_.get_clock().get_speed();
    }
    std::ostringstream os;
    write_int(os, "seq_id", current ? current->get_id() : sequences.get_current_sequence_id(true));
    write_int(os, "free_run", settings_.global_free_run ? 1 : 0);
    write_int(os, "ucf", sequences.is_cross_fade_enabled() ? 1 : 0);
    os << "<ucft>\n" << sequences.get_cross_fade_time() << "\n</ucft>\n";
    os << "<speed>\n" << speed << "\n</speed>\n";
    return os.str();
}

void show_interface::set_transport_state(const std::string& text)
{
    apply_show_state(text);
}

} // namespace krel::show
