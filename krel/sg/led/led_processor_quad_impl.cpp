#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/led/led_processor_quad.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/led/led_processor_quad_impl";
constexpr int32_t channels_per_universe = 512;
// The editor offers up to 100 x 100 pixels; a file may claim any grid, and
// billions of pixels would exhaust memory.
constexpr int64_t max_pixels = 1 << 20;

int32_t colour_channel_count(int32_t color)
{
    switch (color)
    {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 5;
    default:
        return 0;
    }
}

// The grid indices of a W x H grid in the visiting order of `order`:
// orders 0-7 walk whole columns, 8-15 whole rows; the snake orders turn by
// the parity of the column or row index itself. Empty for an unknown order.
std::vector<int32_t> positions_in_order(int32_t order, int32_t w, int32_t h)
{
    std::vector<int32_t> positions;
    if (order < 0 || order > 15 || w <= 0 || h <= 0)
        return positions;
    positions.reserve(size_t(w) * size_t(h));
    const bool by_columns = order < 8;
    const int32_t o = order % 8;
    if (by_columns)
    {
        const bool right_to_left = o >= 4;
        // Within a column: true walks r = H-1 -> 0.
        const int32_t k = o % 4;
        for (int32_t i = 0; i < w; ++i)
        {
            const int32_t c = right_to_left ? w - 1 - i : i;
            bool downwards = k == 0 || k == 1;
            if ((k == 1 || k == 3) && c % 2 == 1)
                downwards = !downwards;
            for (int32_t j = 0; j < h; ++j)
                positions.push_back((downwards ? h - 1 - j : j) * w + c);
        }
    }
    else
    {
        // Orders 8, 9, 12, 13 start at the top row (r = H-1).
        const bool from_top = o == 0 || o == 1 || o == 4 || o == 5;
        for (int32_t i = 0; i < h; ++i)
        {
            const int32_t r = from_top ? h - 1 - i : i;
            bool leftwards;
            switch (o)
            {
            case 0:
            case 2:
                leftwards = false;
                break;
            case 4:
            case 6:
                leftwards = true;
                break;
            case 1:
            case 7:
                leftwards = r % 2 == 0;
                break;
            default: // 3, 5
                leftwards = r % 2 == 1;
                break;
            }
            for (int32_t j = 0; j < w; ++j)
                positions.push_back(r * w + (leftwards ? w - 1 - j : j));
        }
    }
    return positions;
}

void write_int_vector(xml_writer& w, const std::string& tag, const math::vector<2, int32_t>& v)
{
    w.write_open(tag);
    w.stream() << v.x() << ' ' << v.y();
    w.write_close(tag);
}

void write_double_vector(xml_writer& w, const std::string& tag, const math::vector2d& v)
{
    w.write_open(tag);
    math::write_vector2(w.stream(), v);
    w.write_close(tag);
}

} // namespace

int32_t led_processor_quad::dmx_fixture::channels_per_pixel() const
{
    return std::max(colour_channel_count(color) * (depth == 2 ? 2 : 1), offset);
}

void led_processor_quad::dmx_fixture::rebuild_pixels(bool keep)
{
    const int32_t f = channels_per_pixel();
    int32_t u = universe;
    int32_t m = channel;
    int64_t count = res.x() > 0 && res.y() > 0 ? int64_t(res.x()) * int64_t(res.y()) : 0;
    if (count > max_pixels)
    {
        log_stream::error("led_processor") << "led_processor_quad : a DMX fixture of " << res.x() << " x "
                                           << res.y() << " pixels is above the " << max_pixels
                                           << " pixels a fixture may have; it gets no pixels.";
        count = 0;
    }
    pixels.resize(size_t(count));
    const std::vector<int32_t> positions =
        count > 0 ? positions_in_order(order, res.x(), res.y()) : std::vector<int32_t>();
    if (!keep)
        edited_pixels.clear();
    if (!report_assertion(positions.size() == pixels.size(), "pixels_positions.size() == pixels.size()",
                          source_file, __LINE__))
        return;
    for (size_t j = 0; j < pixels.size(); ++j)
    {
        pixel& p = pixels[j];
        const bool wrap = m + f - 1 > channels_per_universe;
        if (wrap)
            ++u;
        p.universe = u;
        p.channel = wrap ? 1 : m;
        p.index = positions[j];
        p.highlight.resize(size_t(std::max(f, 0)), false);
        if (keep)
            if (const auto it = edited_pixels.find(p.index); it != edited_pixels.end())
            {
                p.universe = it->second.first;
                p.channel = it->second.second;
            }
        m = (wrap ? 1 : m) + f;
    }
}

void write_dmx_fixture(std::ostream& os, const led_processor_quad::dmx_fixture& fixture)
{
    xml_writer w(os);
    os << "<dmx_fixture>\n";
    w.write_tag("universe", fixture.universe)
        .write_tag("channel", fixture.channel)
        .write_tag("offset", fixture.offset)
        .write_tag("color", fixture.color)
        .write_tag("depth", fixture.depth);
    write_int_vector(w, "res", fixture.res);
    w.write_tag("min", fixture.min).write_tag("max", fixture.max).write_tag("order", fixture.order);
    for (const auto& [pos, address] : fixture.edited_pixels)
    {
        os << "<edited_pixels>\n";
        w.write_tag("pos", pos).write_tag("universe", address.first).write_tag("channel", address.second);
        os << "</edited_pixels>\n";
    }
    os << "</dmx_fixture>\n";
}

void register_dmx_fixture_handlers(xml_reader& reader, led_processor_quad::dmx_fixture& fixture)
{
    reader.add_checked_int_handler("universe", fixture.universe)
        .add_checked_int_handler("channel", fixture.channel)
        .add_checked_int_handler("offset", fixture.offset)
        .add_checked_int_handler("color", fixture.color)
        .add_checked_int_handler("depth", fixture.depth)
        .add_double_handler("min", fixture.min)
        .add_double_handler("max", fixture.max)
        .add_checked_int_handler("order", fixture.order);
    xml_utils::tag_binder::bind_vector2i(reader, "res", fixture.res);
    reader.add_handler("edited_pixels",
                       [&reader, &fixture]
                       {
                           // These handlers live for this element only, so the
                           // fixture's own universe and channel stay untouched.
                           int32_t pos = -1, universe = -1, channel = -1;
                           reader.add_checked_int_handler("pos", pos)
                               .add_checked_int_handler("universe", universe)
                               .add_checked_int_handler("channel", channel);
                           reader.read_children();
                           fixture.edited_pixels[pos] = {universe, channel};
                       });
}

void led_processor_quad::write_lpq(std::ostream& os, const led_processor_quad& quad)
{
    xml_writer w(os);
    os << "<lpq>\n";
    w.write_text_tag("name", quad.name).write_tag("id", quad.id).write_tag("screen_id", quad.screen_id);
    write_double_vector(w, "src_pos", quad.src_pos);
    write_double_vector(w, "src_size", quad.src_size);
    write_double_vector(w, "dst_pos", quad.dst_pos);
    write_double_vector(w, "dst_size", quad.dst_size);
    w.write_tag("orientation", quad.orientation)
        .write_tag("flip", quad.flip)
        .write_tag("flop", quad.flop)
        .write_tag("locked", quad.locked)
        .write_tag("visible", quad.visible);
    os << "<fixture>\n";
    write_dmx_fixture(os, quad.dmx);
    os << "\n</fixture>\n";
    os << "</lpq>\n";
}

void led_processor_quad::register_handlers(xml_reader& reader)
{
    reader.add_value_handler("name", name)
        .add_checked_int_handler("id", id)
        .add_checked_int_handler("screen_id", screen_id)
        .add_vector2d_handler("src_pos", src_pos)
        .add_vector2d_handler("src_size", src_size)
        .add_vector2d_handler("dst_pos", dst_pos)
        .add_vector2d_handler("dst_size", dst_size)
        .add_checked_int_handler("orientation", orientation)
        .add_bool_handler("flip", flip)
        .add_bool_handler("flop", flop)
        .add_bool_handler("locked", locked)
        .add_bool_handler("visible", visible)
        .add_handler("fixture",
                     [&reader, this]
                     {
                         xml_reader inner(reader.stream());
                         inner.read_element("dmx_fixture",
                                            [&inner, this] { register_dmx_fixture_handlers(inner, dmx); });
                         // Also without an element: the table follows the
                         // fixture's settings.
                         dmx.rebuild_pixels(true);
                     });
}

void read_led_processor_quad(std::istream& is, led_processor_quad& quad)
{
    xml_reader reader(is);
    reader.read_element("lpq", [&reader, &quad] { quad.register_handlers(reader); });
}

} // namespace krel::sg
