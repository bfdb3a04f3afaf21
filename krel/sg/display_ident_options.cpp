#include "krel/sg/display_ident_options.h"

#include <cmath>
#include <ostream>

namespace krel::sg
{

namespace
{

template <typename Write> void write_element(std::ostream& os, std::string_view key, Write&& value)
{
    os << '<' << key << ">\n";
    value();
    os << "\n</" << key << ">\n";
}

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

void write_display_ident_flag(std::ostream& os, std::string_view key, bool value)
{
    write_element(os, key, [&] { os << (value ? 1 : 0); });
}

void write_display_ident_number(std::ostream& os, std::string_view key, float value)
{
    write_element(os, key, [&] { os << value; });
}

void write_display_ident_integer(std::ostream& os, std::string_view key, int32_t value)
{
    write_element(os, key, [&] { os << value; });
}

void write_display_ident_color(std::ostream& os, std::string_view key, const std::array<double, 3>& rgb)
{
    write_element(os, key,
                  [&] {
                      os << finite_or_zero(rgb[0]) << ' ' << finite_or_zero(rgb[1]) << ' '
                         << finite_or_zero(rgb[2]);
                  });
}

void write_display_ident_position(std::ostream& os, std::string_view key, const std::array<double, 2>& xy)
{
    write_element(os, key, [&] { os << finite_or_zero(xy[0]) << ' ' << finite_or_zero(xy[1]); });
}

} // namespace krel::sg
