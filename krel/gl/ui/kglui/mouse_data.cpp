#include "krel/gl/ui/kglui/mouse_data.h"

#include "krel/krel_assert.h"

#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/event";

void check_closing(std::istream& is, const std::string& closing)
{
    std::string token;
    is >> token;
    report_assertion(token == closing, ("token == \"" + closing + "\"").c_str(), source_file, __LINE__);
}

} // namespace

mouse_data::mouse_data(int32_t x, int32_t y, int32_t width, int32_t height, int32_t button, int32_t state,
                       int32_t item_id, std::string string_id, bool ctrl_down, bool alt_down, bool shift_down)
    : string_id(std::move(string_id)), x(x), y(y), width(width), height(height), button(button), state(state),
      item_id(item_id), ctrl_down(ctrl_down), alt_down(alt_down), shift_down(shift_down)
{
}

std::ostream& operator<<(std::ostream& os, const mouse_data& data)
{
    os << "<mouse_data>\n";
    const std::pair<const char*, int32_t> numbers[] = {{"mouse_x", data.x},
                                                       {"mouse_y", data.y},
                                                       {"mouse_width", data.width},
                                                       {"mouse_height", data.height},
                                                       {"mouse_button", data.button},
                                                       {"mouse_state", data.state},
                                                       {"mouse_item_id", data.item_id}};
    for (const auto& [tag, value] : numbers)
        os << '<' << tag << ">\n" << value << " </" << tag << ">\n";
    os << "<mouse_string_id>\n" << data.string_id << "\n</mouse_string_id>\n";
    const std::pair<const char*, bool> flags[] = {{"mouse_ctrl_down", data.ctrl_down},
                                                  {"mouse_alt_down", data.alt_down},
                                                  {"mouse_shift_down", data.shift_down}};
    for (const auto& [tag, value] : flags)
        os << '<' << tag << ">\n" << (value ? 1 : 0) << " </" << tag << ">\n";
    os << "<mouse_viewport>\n";
    for (int32_t v : data.viewport)
        os << v << ' ';
    os << "\n</mouse_viewport>\n";
    os << "</mouse_data>\n";
    return os;
}

std::istream& operator>>(std::istream& is, mouse_data& data)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<mouse_data>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return is;
    }
    const std::pair<const char*, int32_t*> numbers[] = {{"<mouse_x>", &data.x},
                                                        {"<mouse_y>", &data.y},
                                                        {"<mouse_width>", &data.width},
                                                        {"<mouse_height>", &data.height},
                                                        {"<mouse_button>", &data.button},
                                                        {"<mouse_state>", &data.state},
                                                        {"<mouse_item_id>", &data.item_id}};
    const std::pair<const char*, bool*> flags[] = {{"<mouse_ctrl_down>", &data.ctrl_down},
                                                   {"<mouse_alt_down>", &data.alt_down},
                                                   {"<mouse_shift_down>", &data.shift_down}};
    while (is >> token && token != "</mouse_data>")
    {
        const std::string closing = "</" + token.substr(1);
        bool known = false;
        for (const auto& [tag, member] : numbers)
            if (token == tag)
            {
                is >> *member;
                check_closing(is, closing);
                known = true;
            }
        for (const auto& [tag, member] : flags)
            if (token == tag)
            {
                int v = 0;
                is >> v;
                *member = v != 0;
                check_closing(is, closing);
                known = true;
            }
        if (known)
            continue;
        if (token == "<mouse_string_id>")
        {
            std::string line;
            while (std::getline(is, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    break;
            }
            if (line == closing)
                data.string_id.clear();
            else
            {
                data.string_id = line;
                check_closing(is, closing);
            }
        }
        else if (token == "<mouse_viewport>")
        {
            for (int32_t& v : data.viewport)
                is >> v;
            check_closing(is, closing);
        }
    }
    report_assertion(token == "</mouse_data>", "token == \"</mouse_data>\"", source_file, __LINE__);
    return is;
}

} // namespace krel::kglui
