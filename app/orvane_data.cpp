#include "app/orvane_data.h"

#include "app/product.h"

#include <istream>
#include <ostream>
#include <string>

namespace krel
{
namespace
{
// A text value: the first non-empty line after its tag; empty when that line
// is the closing tag.
std::string read_text(std::istream& is, const std::string& closing)
{
    std::string line;
    while (std::getline(is, line))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        if (line == closing)
            return {};
        std::string rest;
        is >> rest; // its closing tag
        return line;
    }
    return {};
}

template <typename T> void read_value(std::istream& is, T& value)
{
    T read{};
    if (is >> read)
        value = read;
    else
        is.clear();
    std::string closing;
    is >> closing;
}

void read_flag(std::istream& is, bool& value)
{
    int32_t read = value ? 1 : 0;
    read_value(is, read);
    value = read != 0;
}

template <typename T> void inline_tag(std::ostream& os, const char* tag, const T& value)
{
    os << "<" << tag << "> " << value << " </" << tag << ">\n";
}

template <typename T> void line_tag(std::ostream& os, const char* tag, const T& value)
{
    os << "<" << tag << ">\n" << value << "\n</" << tag << ">\n";
}

// Skips one element whose opening tag was read, with everything inside it.
void skip_element(std::istream& is, const std::string& opening)
{
    if (opening.size() < 3 || opening.front() != '<' || opening[1] == '/' || opening.back() != '>')
        return;
    const std::string closing = "</" + opening.substr(1);
    int depth = 1;
    std::string token;
    while (depth > 0 && is >> token)
    {
        if (token == opening)
            ++depth;
        else if (token == closing)
            --depth;
    }
}
} // namespace

void ui_options::write(std::ostream& os) const
{
    os << "<ui_options>\n";
    inline_tag(os, "projector_x_offset", projector_x_offset);
    inline_tag(os, "projector_resolution_x", projector_resolution_x);
    inline_tag(os, "projector_resolution_y", projector_resolution_y);
    inline_tag(os, "custom_projector_resolution", int(custom_projector_resolution));
    inline_tag(os, "controller_resolution_x", controller_resolution_x);
    inline_tag(os, "controller_resolution_y", controller_resolution_y);
    inline_tag(os, "custom_controller_resolution", int(custom_controller_resolution));
    inline_tag(os, "auto_move_windows", int(auto_move_windows));
    inline_tag(os, "force_foreground_application", int(force_foreground_application));
    inline_tag(os, "disable_sleep_mode", int(disable_sleep_mode));
    inline_tag(os, "output_sdi", int(output_sdi));
    inline_tag(os, "draw_canvas_view", int(draw_canvas_view));
    os << "</ui_options>\n";
}

bool ui_options::read(std::istream& is)
{
    const auto start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<ui_options>")
    {
        is.clear();
        is.seekg(start);
        return false;
    }
    while (is >> token && token != "</ui_options>")
    {
        if (token == "<projector_x_offset>")
            read_value(is, projector_x_offset);
        else if (token == "<projector_resolution_x>")
            read_value(is, projector_resolution_x);
        else if (token == "<projector_resolution_y>")
            read_value(is, projector_resolution_y);
        else if (token == "<custom_projector_resolution>")
            read_flag(is, custom_projector_resolution);
        else if (token == "<controller_resolution_x>")
            read_value(is, controller_resolution_x);
        else if (token == "<controller_resolution_y>")
            read_value(is, controller_resolution_y);
        else if (token == "<custom_controller_resolution>")
            read_flag(is, custom_controller_resolution);
        else if (token == "<auto_move_windows>")
            read_flag(is, auto_move_windows);
        else if (token == "<force_foreground_application>")
            read_flag(is, force_foreground_application);
        else if (token == "<disable_sleep_mode>")
            read_flag(is, disable_sleep_mode);
        else if (token == "<output_sdi>")
            read_flag(is, output_sdi);
        else if (token == "<draw_canvas_view>")
            read_flag(is, draw_canvas_view);
        else
            skip_element(is, token);
    }
    return true;
}

void orvane_output::write(std::ostream& os) const
{
    os << "<orvane_output>\n";
    line_tag(os, "name", name);
    line_tag(os, "id", id);
    line_tag(os, "c_width", c_width);
    line_tag(os, "c_height", c_height);
    line_tag(os, "o_x", o_x);
    line_tag(os, "o_y", o_y);
    line_tag(os, "dia", int(dia));
    line_tag(os, "dic", dic);
    line_tag(os, "linked_output", linked_output);
    os << "</orvane_output>\n";
}

void orvane_output::read(std::istream& is)
{
    std::string token;
    if (!(is >> token) || token != "<orvane_output>")
        return;
    while (is >> token && token != "</orvane_output>")
    {
        if (token == "<name>")
            name = read_text(is, "</name>");
        else if (token == "<id>")
            read_value(is, id);
        else if (token == "<c_width>")
            read_value(is, c_width);
        else if (token == "<c_height>")
            read_value(is, c_height);
        else if (token == "<o_x>")
            read_value(is, o_x);
        else if (token == "<o_y>")
            read_value(is, o_y);
        else if (token == "<dia>")
            read_flag(is, dia);
        else if (token == "<dic>")
            read_value(is, dic);
        else if (token == "<linked_output>")
            read_value(is, linked_output);
        else
            skip_element(is, token);
    }
}

const orvane_output* orvane_data::get_output(int32_t index) const
{
    if (index < 0 || index >= int32_t(outputs.size()))
        return nullptr;
    return &outputs[size_t(index)];
}

void orvane_data::write(std::ostream& os) const
{
    os << "<orvane_data>\n";
    os << "<outputs>\n";
    for (const auto& output : outputs)
    {
        os << "<output_iter>\n";
        output.write(os);
        os << "\n</output_iter>\n";
    }
    os << "\n</outputs>\n";
    os << "<ui_options>\n";
    ui.write(os);
    os << "</ui_options>\n";
    line_tag(os, "ip_id", ip_id);
    line_tag(os, "canvas_width", canvas_width);
    line_tag(os, "canvas_height", canvas_height);
    line_tag(os, "orvane_type", orvane_type);
    line_tag(os, "auto_window_creation", int(auto_window_creation));
    line_tag(os, "letter_boxed_window", int(letter_boxed_window));
    line_tag(os, "triple_buffering", int(triple_buffering));
    line_tag(os, "msaa", int(msaa));
    line_tag(os, "context_type", context_type);
    os << "</orvane_data>\n";
}

void orvane_data::read(std::istream& is)
{
    std::string token;
    if (!(is >> token) || token != "<orvane_data>")
        return;
    while (is >> token && token != "</orvane_data>")
    {
        if (token == "<outputs>")
        {
            while (is >> token && token != "</outputs>")
            {
                if (token != "<output_iter>")
                    continue;
                orvane_output output;
                output.default_name =
                    ip_id + " " + (outputs.size() + 1 < 10 ? "0" : "") + std::to_string(outputs.size() + 1);
                output.read(is);
                outputs.push_back(output);
                is >> token; // </output_iter>
            }
        }
        else if (token == "<ui_options>")
        {
            ui.read(is);
            is >> token; // </ui_options>
        }
        else if (token == "<ip_id>")
            ip_id = read_text(is, "</ip_id>");
        else if (token == "<canvas_width>")
            read_value(is, canvas_width);
        else if (token == "<canvas_height>")
            read_value(is, canvas_height);
        else if (token == "<controller>")
        {
            bool controller = false;
            read_flag(is, controller);
            orvane_type = controller ? 0 : 2;
        }
        else if (token == "<orvane_type>")
            read_value(is, orvane_type);
        else if (token == "<auto_window_creation>")
            read_flag(is, auto_window_creation);
        else if (token == "<letter_boxed_window>")
            read_flag(is, letter_boxed_window);
        else if (token == "<triple_buffering>")
            read_flag(is, triple_buffering);
        else if (token == "<msaa>")
            read_flag(is, msaa);
        else if (token == "<context_type>")
            read_value(is, context_type);
        else
            skip_element(is, token);
    }
}

void project_data::write(std::ostream& os) const
{
    os << project_magic << "\n<data>\n";
    line_tag(os, "version", velkran::version_text);
    inline_tag(os, "orvane_data_map_size", servers.size());
    os << "<orvane_data_map_list>\n";
    for (const auto& [key, data] : servers)
    {
        os << "<orvane_data_map_list_iter>\n";
        line_tag(os, "key", key);
        os << "<orvane_data>\n";
        data.write(os);
        os << "</orvane_data>\n";
        os << "</orvane_data_map_list_iter>\n";
    }
    os << "</orvane_data_map_list>\n";
    line_tag(os, "selected_orvane", selected_orvane);
    line_tag(os, "accurate_vsync", int(accurate_vsync));
    line_tag(os, "vsync_fps", vsync_fps);
    os << "</data>\n" << project_magic << "\n";
}

bool project_data::read(std::istream& is)
{
    std::string token;
    if (!(is >> token) || token != project_magic)
        return false;
    if (!(is >> token) || token != "<data>")
        return false;
    bool complete = false;
    while (is >> token)
    {
        if (token == "</data>")
        {
            complete = (is >> token) && token == project_magic;
            break;
        }
        if (token == "<orvane_data_map_list>")
        {
            servers.clear();
            while (is >> token && token != "</orvane_data_map_list>")
            {
                if (token != "<orvane_data_map_list_iter>")
                    continue;
                std::string key;
                orvane_data data;
                while (is >> token && token != "</orvane_data_map_list_iter>")
                {
                    if (token == "<key>")
                        key = read_text(is, "</key>");
                    else if (token == "<orvane_data>")
                    {
                        data.read(is);
                        is >> token; // </orvane_data>
                    }
                }
                servers[key] = data;
            }
        }
        else if (token == "<selected_orvane>")
            selected_orvane = read_text(is, "</selected_orvane>");
        else if (token == "<accurate_vsync>")
            read_flag(is, accurate_vsync);
        else if (token == "<vsync_fps>")
            read_value(is, vsync_fps);
        else if (token == "<version>")
            read_text(is, "</version>");
        else if (token == "<orvane_data_map_size>")
        {
            size_t size = 0;
            read_value(is, size);
        }
        else
            skip_element(is, token);
    }
    return complete;
}
} // namespace krel
