#include "krel/show/marker_state.h"

#include "krel/xml_utils.h"

#include <istream>
#include <ostream>

namespace krel::show
{

std::ostream& marker_state::write(std::ostream& os) const
{
    xml_writer writer(os);
    os << "<marker_state>\n";
    writer.write_tag("id", id);
    writer.write_tag("sub_id", sub_id);
    writer.write_text_tag("notes", notes);
    os << "</marker_state>\n";
    return os;
}

void marker_state::read(std::istream& is)
{
    xml_reader reader(is);
    reader.read_element("marker_state",
                        [&]
                        {
                            reader.add_checked_int_handler("id", id);
                            reader.add_checked_int_handler("sub_id", sub_id);
                            reader.add_value_handler("notes", notes);
                        });
}

std::string marker_state::get_label() const
{
    return std::to_string(id) + "." + std::to_string(sub_id);
}

} // namespace krel::show
