#include "krel/sg/primitive_data.h"

#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/primitive_data";

} // namespace

std::istream& operator>>(std::istream& is, vertex_weight& weight)
{
    if (!xml::read_open_tag(is, "<wi>"))
        return is;
    std::string token;
    while (is >> token && token != "</wi>")
    {
        if (token == "<psi>")
        {
            is >> weight.psi;
            xml::check_close(is, "</psi>", source_file);
        }
        else if (token == "<w>")
        {
            is >> weight.w;
            xml::check_close(is, "</w>", source_file);
        }
        else if (token == "<ti>")
        {
            is >> weight.ti;
            xml::check_close(is, "</ti>", source_file);
        }
    }
    xml::check_token(token, "</wi>", source_file);
    return is;
}

std::istream& operator>>(std::istream& is, vertex_info& info)
{
    if (!xml::read_open_tag(is, "<vi>"))
        return is;
    std::string token;
    while (is >> token && token != "</vi>")
    {
        if (token == "<pos>")
        {
            math::read_vector3(is, info.pos);
            xml::check_close(is, "</pos>", source_file);
        }
        else if (token == "<wl>")
        {
            info.wl.clear();
            while (is >> token && token != "</wl>")
            {
                if (token != "<wl_iter>")
                    continue;
                vertex_weight weight;
                is >> weight;
                info.wl.push_back(weight);
                xml::check_close(is, "</wl_iter>", source_file);
            }
        }
    }
    xml::check_token(token, "</vi>", source_file);
    return is;
}

std::ostream& operator<<(std::ostream& os, const vertex_weight& weight)
{
    os << "<wi>\n<psi>\n" << weight.psi << "</psi>\n<w>\n";
    xml::write_double(os, weight.w);
    os << "</w>\n<ti>\n" << weight.ti << "</ti>\n</wi>\n";
    return os;
}

std::ostream& operator<<(std::ostream& os, const vertex_info& info)
{
    os << "<vi>\n<pos>\n";
    xml::write_vector(os, info.pos);
    os << "</pos>\n<wl>\n";
    for (const vertex_weight& weight : info.wl)
        os << "<wl_iter>\n" << weight << "\n</wl_iter>\n";
    os << "</wl>\n</vi>\n";
    return os;
}

} // namespace krel::sg
