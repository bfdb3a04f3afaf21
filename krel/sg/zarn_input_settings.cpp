#include "krel/sg/zarn_input_settings.h"

#include "krel/xml_token_reader.h"

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>

namespace krel::sg
{

namespace
{

template <typename T> void write_line_element(std::ostream& os, const char* tag, T value)
{
    os << "<" << tag << ">\n" << value << "\n</" << tag << ">\n";
}

} // namespace

std::ostream& operator<<(std::ostream& os, const zarn_input_settings& s)
{
    os << "<zarn_input_settings>\n";
    write_line_element(os, "gain", s.gain);
    write_line_element(os, "ir_power", s.ir_power);
    write_line_element(os, "threshold", s.threshold);
    write_line_element(os, "frame_rate", s.frame_rate);
    write_line_element(os, "exposure", s.exposure);
    write_line_element(os, "video_mode", s.video_mode);
    write_line_element(os, "ir_filter", s.ir_filter ? 1 : 0);
    write_line_element(os, "track_halvorns", s.track_halvorns ? 1 : 0);
    os << "</zarn_input_settings>\n";
    return os;
}

std::istream& operator>>(std::istream& is, zarn_input_settings& s)
{
    xml_token_reader reader(is, "krel/sg/zarn_input_settings");
    if (!reader.open("<zarn_input_settings>"))
        return is;
    // A value that does not parse leaves the field as it was.
    const auto number = [&reader](auto& field, const char* close)
    {
        return [&reader, &field, close]
        {
            auto value = field;
            if (reader.read_element(value, close))
                field = value;
        };
    };
    // A flag is any integer, true above 0.
    const auto flag = [&reader](bool& field, const char* close)
    {
        return [&reader, &field, close]
        {
            int value = 0;
            if (reader.read_element(value, close))
                field = value > 0;
        };
    };
    const std::map<std::string, std::function<void()>, std::less<>> handlers = {
        {"<gain>", number(s.gain, "</gain>")},
        {"<ir_power>", number(s.ir_power, "</ir_power>")},
        {"<threshold>", number(s.threshold, "</threshold>")},
        {"<frame_rate>", number(s.frame_rate, "</frame_rate>")},
        {"<exposure>", number(s.exposure, "</exposure>")},
        {"<video_mode>", number(s.video_mode, "</video_mode>")},
        {"<ir_filter>", flag(s.ir_filter, "</ir_filter>")},
        {"<track_halvorns>", flag(s.track_halvorns, "</track_halvorns>")},
    };
    while (reader.next() && reader.token() != "</zarn_input_settings>")
    {
        const auto it = handlers.find(reader.token());
        if (it != handlers.end())
            it->second();
    }
    reader.check("</zarn_input_settings>");
    return is;
}

} // namespace krel::sg
