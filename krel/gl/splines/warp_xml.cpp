#include "krel/gl/splines/warp_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace krel::gl::splines
{

namespace
{

constexpr const char* source_file = "krel/gl/splines/warp_impl";

// What a file may ask of the grid: far beyond any projector warp, and small
// enough that a damaged count cannot exhaust memory (the dense grid holds
// one vertex per sample).
constexpr int32_t max_axis_control_points = 256;
constexpr int64_t max_grid_vertices = int64_t(1) << 22;

int64_t grid_vertices(int32_t x_count, int32_t y_count, int32_t x_divisor, int32_t y_divisor)
{
    return (int64_t(x_count - 1) * x_divisor + 1) * (int64_t(y_count - 1) * y_divisor + 1);
}

// The divisor a new count gets (the warp's targets are 128 x 128).
int32_t divisor_for(int32_t count)
{
    return std::max(1, 128 / std::max(1, count));
}

bool check(const std::string& token, const char* expected)
{
    const std::string expression = std::string("token == \"") + expected + "\"";
    return report_assertion(token == expected, expression.c_str(), source_file, __LINE__);
}

int32_t read_int(std::istream& is)
{
    int32_t value = 0;
    is >> value;
    return value;
}

std::string read_token(std::istream& is)
{
    std::string token;
    is >> token;
    return token;
}

void refuse(const char* what, int32_t value)
{
    log_stream::error() << "warp::read_xml : " << what << " " << value
                        << " would make a grid larger than the warp can hold; it is ignored.";
}

} // namespace

void warp::write_xml(std::ostream& os) const
{
    os << " <warp>  <divisors>  <x_axis_divisor>\n"
       << x_axis_divisor_ << "\n</x_axis_divisor>  <y_axis_divisor>\n"
       << y_axis_divisor_ << "\n</y_axis_divisor>  </divisors>  <control_points>  <x_axis_control_points>\n"
       << x_axis_cp_ << "\n</x_axis_control_points>  <y_axis_control_points>\n"
       << y_axis_cp_ << "\n</y_axis_control_points>  <cp_data> " << to_xml()
       << " </cp_data> </control_points> "
       << " <is_active> " << (is_active_ ? 1 : 0) << " </is_active> <sel_p_index> " << sel_p_index_
       << " </sel_p_index> <sel_lx_index> " << sel_lx_index_ << " </sel_lx_index> <sel_ly_index> "
       << sel_ly_index_ << " </sel_ly_index> </warp> ";
}

void warp::read_xml(std::istream& is)
{
    if (is.fail())
        return;
    const std::streampos position = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<warp>")
    {
        is.clear();
        is.seekg(position);
        return;
    }
    // A new count sets the divisors back to their defaults: the divisors of
    // the file, which come first, are applied again once the counts are in.
    int32_t x_divisor_read = 0, y_divisor_read = 0;
    const auto apply_x_divisor = [this](int32_t value)
    {
        if (value > 1 && grid_vertices(x_axis_cp_, y_axis_cp_, value, y_axis_divisor_) > max_grid_vertices)
            return refuse("x axis divisor", value);
        set_x_axis_divisor(value);
    };
    const auto apply_y_divisor = [this](int32_t value)
    {
        if (value > 1 && grid_vertices(x_axis_cp_, y_axis_cp_, x_axis_divisor_, value) > max_grid_vertices)
            return refuse("y axis divisor", value);
        set_y_axis_divisor(value);
    };

    while (is >> token && token != "</warp>")
    {
        if (token == "<divisors>")
        {
            while (is >> token && token != "</divisors>")
            {
                if (token == "<x_axis_divisor>")
                {
                    x_divisor_read = read_int(is);
                    token = read_token(is);
                    apply_x_divisor(x_divisor_read);
                    check(token, "</x_axis_divisor>");
                }
                else if (token == "<y_axis_divisor>")
                {
                    y_divisor_read = read_int(is);
                    token = read_token(is);
                    apply_y_divisor(y_divisor_read);
                    check(token, "</y_axis_divisor>");
                }
            }
            check(token, "</divisors>");
        }
        else if (token == "<control_points>")
        {
            while (is >> token && token != "</control_points>")
            {
                if (token == "<x_axis_control_points>" || token == "<y_axis_control_points>")
                {
                    const bool x_axis = token == "<x_axis_control_points>";
                    const int32_t count = read_int(is);
                    token = read_token(is);
                    const int32_t x_count = x_axis ? count : x_axis_cp_;
                    const int32_t y_count = x_axis ? y_axis_cp_ : count;
                    if (count > max_axis_control_points ||
                        (count > 1 && grid_vertices(x_count, y_count, divisor_for(x_count),
                                                    divisor_for(y_count)) > max_grid_vertices))
                        refuse(x_axis ? "x control point count" : "y control point count", count);
                    else if (x_axis)
                        set_x_resolution(count);
                    else
                        set_y_resolution(count);
                    check(token, x_axis ? "</x_axis_control_points>" : "</y_axis_control_points>");
                }
                else if (token == "<cp_data>")
                {
                    std::string text;
                    while (is >> token)
                    {
                        text += token;
                        text += ' ';
                        if (token == "</cp_data>")
                            break;
                    }
                    check(token, "</cp_data>");
                    from_xml(text);
                }
            }
            check(token, "</control_points>");
        }
        else if (token == "<is_active>")
        {
            bool active = false;
            is >> active;
            is_active_ = active;
            check(read_token(is), "</is_active>");
        }
        else if (token == "<sel_p_index>")
        {
            const int32_t index = read_int(is);
            token = read_token(is);
            select_point(index);
            check(token, "</sel_p_index>");
        }
        else if (token == "<sel_lx_index>" || token == "<sel_ly_index>")
        {
            const bool lx = token == "<sel_lx_index>";
            const int32_t index = read_int(is);
            token = read_token(is);
            set_selected_line(index, lx ? 1 : 2);
            check(token, lx ? "</sel_lx_index>" : "</sel_ly_index>");
        }
    }
    check(token, "</warp>");
    if (x_divisor_read > 1 && x_axis_divisor_ != x_divisor_read)
        apply_x_divisor(x_divisor_read);
    if (y_divisor_read > 1 && y_axis_divisor_ != y_divisor_read)
        apply_y_divisor(y_divisor_read);
    update_distances();
    changed_ = true;
}

} // namespace krel::gl::splines
