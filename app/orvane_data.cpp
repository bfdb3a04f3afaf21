#include "app/orvane_data.h"

#include "app/product.h"
#include "krel/krel_assert.h"
#include "krel/show/show_ids.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>
#include <string>

namespace krel
{
namespace
{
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

template <typename T, typename F>
void read_checked(xml_token_reader& reader, F& field, std::string_view close)
{
    T value{};
    if (reader.read_element(value, close))
        field = static_cast<F>(value);
}

template <typename F> void read_checked(xml_token_reader& reader, F& field, std::string_view close)
{
    F value{};
    if (reader.read_element(value, close))
        field = value;
}

void read_checked_flag(xml_token_reader& reader, bool& field, std::string_view close)
{
    int32_t value = 0;
    if (reader.read(value))
        field = value != 0;
    reader.expect(close);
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
    xml_token_reader reader(is, "orvane_data");
    if (!reader.open({"<orvane_output>", "<projector_data>"}))
        return;
    const std::string close = reader.token() == "<orvane_output>" ? "</orvane_output>" : "</projector_data>";
    while (reader.good() && reader.next() && reader.inside(close))
    {
        const std::string t = reader.token();
        if (t == "<name>")
        {
            // The last line before "</name>" is the name.
            name.clear();
            std::string line;
            while (std::getline(is, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line == "</name>")
                    break;
                name = line;
            }
            if (name == "no_name")
                name.clear();
        }
        else if (t == "<id>")
            read_checked(reader, id, "</id>");
        else if (t == "<c_width>")
            read_checked(reader, c_width, "</c_width>");
        else if (t == "<c_height>")
            read_checked(reader, c_height, "</c_height>");
        else if (t == "<o_x>")
            read_checked(reader, o_x, "</o_x>");
        else if (t == "<o_y>")
            read_checked(reader, o_y, "</o_y>");
        else if (t == "<dia>")
            read_checked_flag(reader, dia, "</dia>");
        else if (t == "<dic>")
            read_checked(reader, dic, "</dic>");
        else if (t == "<linked_output>")
            read_checked(reader, linked_output, "</linked_output>");
    }
    reader.check(close);
}

const orvane_output* orvane_data::get_output(int32_t index) const
{
    if (index < 0 || index >= int32_t(outputs.size()))
        return nullptr;
    return &outputs[size_t(index)];
}

orvane_output* orvane_data::get_output(int32_t index)
{
    if (index < 0 || index >= int32_t(outputs.size()))
        return nullptr;
    return &outputs[size_t(index)];
}

std::vector<orvane_output*> orvane_data::get_output_pointers()
{
    std::vector<orvane_output*> pointers;
    for (auto& output : outputs)
        pointers.push_back(&output);
    return pointers;
}

orvane_output* orvane_data::add_output(bool force)
{
    if (orvane_type == 0 && !force)
        return nullptr;
    // An exhausted counter makes no output rather than overflowing.
    if (next_generate_projector_id < 0 || next_generate_projector_id >= show::largest_show_id)
        return nullptr;
    const int32_t n = next_generate_projector_id++;
    orvane_output output;
    output.name = ip_id + " " + (n + 1 < 10 ? "0" : "") + std::to_string(n + 1);
    output.default_name = output.name;
    output.id = n;
    outputs.push_back(output);
    return &outputs.back();
}

void orvane_data::remove_output(int32_t index)
{
    if (index >= 0 && index < int32_t(outputs.size()))
        outputs.erase(outputs.begin() + index);
    if (outputs.empty())
        next_generate_projector_id = 0;
}

void orvane_data::swap_outputs(int32_t a, int32_t b)
{
    if (a >= 0 && b >= 0 && a < int32_t(outputs.size()) && b < int32_t(outputs.size()))
        std::swap(outputs[size_t(a)], outputs[size_t(b)]);
}

void orvane_data::write(std::ostream& os) const
{
    os << "<orvane_data>\n";
    inline_tag(os, "next_generate_projector_id", next_generate_projector_id);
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
    line_tag(os, "ip_id", single_line(ip_id));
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
    xml_token_reader reader(is, "orvane_data");
    if (!reader.open("<orvane_data>"))
        return;
    outputs.clear();
    int64_t read_counter = next_generate_projector_id;
    while (reader.good() && reader.next() && reader.inside("</orvane_data>"))
    {
        const std::string t = reader.token();
        if (t == "<next_generate_projector_id>")
            read_checked(reader, read_counter, "</next_generate_projector_id>");
        else if (t == "<outputs>")
        {
            while (reader.good() && reader.next() && reader.inside("</outputs>"))
            {
                if (reader.token() != "<output_iter>")
                    continue;
                next_generate_projector_id = 0;
                orvane_output output;
                output.read(is);
                outputs.push_back(output);
                reader.expect("</output_iter>");
            }
            reader.check("</outputs>");
        }
        else if (t == "<ui_options>")
        {
            ui.read(is);
            reader.expect("</ui_options>");
        }
        else if (t == "<ip_id>")
            reader.read_line_element(ip_id, "</ip_id>");
        else if (t == "<canvas_width>")
            read_checked(reader, canvas_width, "</canvas_width>");
        else if (t == "<canvas_height>")
            read_checked(reader, canvas_height, "</canvas_height>");
        else if (t == "<controller>")
        {
            bool controller = false;
            read_checked_flag(reader, controller, "</controller>");
            orvane_type = controller ? 0 : 2;
        }
        else if (t == "<orvane_type>")
            read_checked(reader, orvane_type, "</orvane_type>");
        else if (t == "<auto_window_creation>")
            read_checked_flag(reader, auto_window_creation, "</auto_window_creation>");
        else if (t == "<letter_boxed_window>")
            read_checked_flag(reader, letter_boxed_window, "</letter_boxed_window>");
        else if (t == "<triple_buffering>")
            read_checked_flag(reader, triple_buffering, "</triple_buffering>");
        else if (t == "<msaa>")
            read_checked_flag(reader, msaa, "</msaa>");
        else if (t == "<context_type>")
            read_checked(reader, context_type, "</context_type>");
    }
    reader.check("</orvane_data>");

    // The counter and the ids come from a text: out of range they are taken
    // as missing, like the show's ids.
    next_generate_projector_id = show::checked_id_counter(read_counter, -1, "next_generate_projector_id");
    int32_t largest = -1;
    std::set<int32_t> seen;
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        orvane_output& output = outputs[i];
        output.default_name = ip_id + " " + (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        largest = std::max(largest, output.id);
        if (largest < show::largest_show_id)
            next_generate_projector_id = std::max(next_generate_projector_id, largest + 1);
        if (!show::is_valid_show_id(output.id) || seen.count(output.id) != 0)
        {
            if (next_generate_projector_id >= show::largest_show_id)
                report_assertion(false, "next_generate_projector_id < largest id", "orvane_data", __LINE__);
            output.id = next_generate_projector_id;
            if (next_generate_projector_id < show::largest_show_id)
                ++next_generate_projector_id;
        }
        seen.insert(output.id);
    }
}

} // namespace krel
