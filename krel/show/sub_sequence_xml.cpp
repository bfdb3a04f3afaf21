// The sub-sequence's element "<sequence>" in the show text.
#include "krel/show/show_ids.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/sub_sequence_impl";

template <typename T> void write_lines(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

template <typename T> void write_line(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << "> " << value << " </" << tag << ">\n";
}

} // namespace

std::ostream& operator<<(std::ostream& os, const sub_sequence& source)
{
    os << "<sequence>\n";
    write_lines(os, "sequence_name", single_line(source.get_name()));
    write_lines(os, "sequence_id", source.get_id());
    write_lines(os, "sequence_screen_id", source.get_screen_id());
    write_lines(os, "sequence_visible", source.is_visible() ? 1 : 0);
    write_lines(os, "sequence_minimized", source.is_minimized() ? 1 : 0);
    write_lines(os, "sequence_ppr", source.get_ppr() ? 1 : 0);
    write_lines(os, "next_generate_region_id", source.get_next_region_id());
    write_line(os, "sequence_layer_list_size", source.get_num_layers());
    write_line(os, "region_list_size", source.get_num_regions());
    write_line(os, "linked_id", source.get_linked_id());
    write_line(os, "ite", source.is_independent() ? 1 : 0);
    write_line(os, "itc_id", source.get_itc_id());
    write_line(os, "itc_enable", source.is_itc_enabled() ? 1 : 0);
    write_line(os, "itc_aplay", source.get_itc_aplay() ? 1 : 0);
    write_line(os, "itc_apause", source.get_itc_apause() ? 1 : 0);
    write_line(os, "dmx_fix_id", source.get_dmx_fix_id());
    write_lines(os, "media_pattern", single_line(source.get_media_pattern()));
    os << "<region_list>\n";
    for (const time_region& region : source.get_regions())
    {
        os << "<region_list_iter>\n";
        write_time_region(region, os);
        os << "\n</region_list_iter>\n";
    }
    os << "</region_list>\n";
    os << "<sequence_layer_list_v2>\n";
    for (const auto& l : source.get_layers())
    {
        os << "<sequence_layer_list_iter>\n";
        layer_xml_write(os, *l);
        os << "\n</sequence_layer_list_iter>\n";
    }
    os << "</sequence_layer_list_v2>\n";
    os << "</sequence>\n";
    return os;
}

namespace
{

// A layer list: entries are read into the layers from `first` on (new layers
// are appended), and the layers after the last entry are removed, the first
// layer always staying.
void read_layer_list(xml_token_reader& reader, sub_sequence& target, size_t first, std::string_view close)
{
    auto& layers = target.get_layers();
    size_t position = first;
    while (reader.inside(close))
    {
        reader.next();
        if (reader.token() != "<sequence_layer_list_iter>")
            continue;
        if (position < layers.size())
            layer_xml_read(reader.stream(), *layers[position]);
        else
        {
            auto made = std::make_unique<layer>(target.get_name(), target.get_settings());
            layer_xml_read(reader.stream(), *made);
            layers.push_back(std::move(made));
        }
        reader.next();
        reader.check("</sequence_layer_list_iter>");
        ++position;
    }
    const int32_t keep = int32_t(std::max<size_t>(position, 1));
    while (int32_t(layers.size()) > keep && target.remove_layer(keep))
    {
    }
    reader.check(close);
}

} // namespace

std::istream& operator>>(std::istream& is, sub_sequence& target)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<sequence>"))
        return is;
    int64_t region_counter = target.next_generate_region_id_;
    int32_t regions_list_size = 0;
    int32_t layer_list_size = 0;
    while (reader.inside("</sequence>"))
    {
        reader.next();
        const std::string& token = reader.token();
        if (token == "<sequence_name>")
            reader.read_line_element(target.name_, "</sequence_name>");
        else if (token == "<sequence_id>")
            reader.read_element(target.id_, "</sequence_id>");
        else if (token == "<sequence_screen_id>")
            reader.read_element(target.screen_id_, "</sequence_screen_id>");
        else if (token == "<sequence_visible>")
            reader.read_element(target.visible_, "</sequence_visible>");
        else if (token == "<sequence_minimized>")
            reader.read_element(target.minimized_, "</sequence_minimized>");
        else if (token == "<sequence_ppr>")
        {
            bool ppr = false;
            if (reader.read_element(ppr, "</sequence_ppr>"))
                target.set_ppr(ppr);
        }
        else if (token == "<next_generate_region_id>")
            reader.read_element(region_counter, "</next_generate_region_id>");
        else if (token == "<region_list_size>")
            reader.read_element(regions_list_size, "</region_list_size>");
        else if (token == "<linked_id>")
        {
            int32_t linked = target.linked_id_;
            if (reader.read_element(linked, "</linked_id>"))
                target.set_linked_id(linked);
        }
        else if (token == "<ite>")
            reader.read_element(target.ite_, "</ite>");
        else if (token == "<itc_enable>")
            reader.read_element(target.itc_enable_, "</itc_enable>");
        else if (token == "<itc_aplay>")
            reader.read_element(target.itc_aplay_, "</itc_aplay>");
        else if (token == "<itc_apause>")
            reader.read_element(target.itc_apause_, "</itc_apause>");
        else if (token == "<itc_id>")
            reader.read_element(target.itc_id_, "</itc_id>");
        else if (token == "<dmx_fix_id>")
            reader.read_element(target.dmx_fix_id_, "</dmx_fix_id>");
        else if (token == "<media_pattern>")
            reader.read_line_element(target.media_pattern_, "</media_pattern>");
        else if (token == "<sequence_layer_list_size>")
            reader.read_element(layer_list_size, "</sequence_layer_list_size>");
        else if (token == "<region_list>")
        {
            target.regions_.clear();
            // One record serves the whole list: a field an element leaves
            // out keeps the value of the element before it.
            time_region record;
            int32_t iter = 0;
            while (reader.inside("</region_list>"))
            {
                reader.next();
                if (reader.token() != "<region_list_iter>")
                    continue;
                read_time_region(reader.stream(), record);
                target.regions_.push_back(record);
                reader.next();
                reader.check("</region_list_iter>");
                ++iter;
            }
            reader.report(iter == regions_list_size, "iter == regions_list_size");
            reader.check("</region_list>");
        }
        else if (token == "<sequence_layer_list_v2>")
            read_layer_list(reader, target, 0, "</sequence_layer_list_v2>");
        else if (token == "<sequence_layer_list>")
        {
            // The older form had no header layer: the file's layers follow it.
            read_layer_list(reader, target, 1, "</sequence_layer_list>");
            target.set_name(target.name_);
        }
    }
    reader.check("</sequence>");

    int32_t largest = -1;
    for (const time_region& region : target.regions_)
        if (is_valid_show_id(region.id))
            largest = std::max(largest, region.id);
    target.next_generate_region_id_ = checked_id_counter(region_counter, largest, "next_generate_region_id");
    id_repair repair(target.next_generate_region_id_);
    for (time_region& region : target.regions_)
        region.id = repair.repair(region.id);
    return is;
}

} // namespace krel::show
