#include "krel/show/time_region.h"

#include "krel/xml_utils.h"

#include <istream>
#include <ostream>

namespace krel::show
{

void time_region::bind_tags(xml_reader& reader)
{
    reader.add_value_handler("name", name);
    reader.add_checked_int_handler("id", id);
    reader.add_time_handler("start", start);
    reader.add_time_handler("duration", duration);
    reader.add_bool_handler("is_looping", is_looping);
    reader.add_checked_int_handler("num_loops", num_loops);
    reader.add_checked_int_handler("loop_counter", loop_counter);
    reader.add_bool_handler("auto_break", auto_break);
    reader.add_checked_int_handler("auto_cue_id", auto_cue_id);
}

void write_time_region(const time_region& region, std::ostream& os)
{
    xml_writer writer(os);
    os << "<time_region>\n";
    writer.write_text_tag("name", region.name);
    writer.write_tag("id", region.id);
    writer.write_open("start");
    timing::write_time_xml(os, region.start);
    writer.write_close("start");
    writer.write_open("duration");
    timing::write_time_xml(os, region.duration);
    writer.write_close("duration");
    writer.write_tag("is_looping", region.is_looping);
    writer.write_tag("num_loops", region.num_loops);
    writer.write_tag("loop_counter", region.loop_counter);
    writer.write_tag("auto_break", region.auto_break);
    writer.write_tag("auto_cue_id", region.auto_cue_id);
    os << "</time_region>\n";
}

bool read_time_region(std::istream& is, time_region& region)
{
    xml_reader reader(is);
    return reader.read_element("time_region", [&] { region.bind_tags(reader); });
}

} // namespace krel::show
