#include "krel/sg/automation_primitive.h"
#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/automation_primitive_impl";

} // namespace

void automation_primitive::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<automation_primitive>"))
        return;
    std::string token;
    while (is >> token && token != "</automation_primitive>")
        if (token == "<base>")
        {
            primitive::load(is);
            xml::check_close(is, "</base>", source_file);
        }
    xml::check_token(token, "</automation_primitive>", source_file);
}

std::ostream& automation_primitive::save(std::ostream& os, bool with_children) const
{
    os << "<automation_primitive>\n<base>\n";
    primitive::save(os, with_children);
    os << "</base>\n\n</automation_primitive>\n";
    return os;
}

} // namespace krel::sg
