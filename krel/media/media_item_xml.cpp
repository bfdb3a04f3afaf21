#include "krel/media/media_item.h"
#include "krel/media/media_xml.h"
#include "krel/string_utils.h"

#include <istream>
#include <ostream>

namespace krel::media
{

namespace
{
constexpr const char* source_file = "krel/media/media_impl";
}

void media::write(std::ostream& os) const
{
    os << "<media>\n";
    for (const auto& [id, value] : properties_)
    {
        os << "<property>\n";
        os << "<type>\n" << id << "\n</type>\n";
        os << "<value>\n" << value->to_string() << "\n</value>\n";
        os << "\n</property>\n";
    }
    os << "\n</media>\n";
}

void media::read(std::istream& is)
{
    if (!xml::enter(is, "<media>"))
        return;
    // A value belongs to the property of the last id read.
    int32_t current = -1;
    std::string token = "<media>";
    while (!is.fail() && token != "</media>")
    {
        is >> token;
        if (token != "<property>")
            continue;
        while (!is.fail() && token != "</property>")
        {
            is >> token;
            if (token == "<type>")
            {
                is >> current;
                xml::check_close(is, "</type>", source_file, __LINE__);
                create_property(current);
            }
            else if (token == "<value>")
            {
                const std::string text = string_utils::read_until_close_tag(is, "</value>");
                if (has_property(current))
                    get_property(current)->from_string(text);
            }
        }
        report_assertion(token == "</property>", "token == \"</property>\"", source_file, __LINE__);
        token.clear();
    }
    report_assertion(token == "</media>", "token == \"</media>\"", source_file, __LINE__);
}

} // namespace krel::media
