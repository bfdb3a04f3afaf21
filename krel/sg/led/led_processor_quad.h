#pragma once

#include "krel/math/quad.h"
#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krel
{
class xml_reader;
}

namespace krel::sg
{

// One rectangle of an LED screen's picture copied to a rectangle of the LED
// processor's output, with the DMX addressing of its LED pixels. Positions
// and sizes are fractions (0 to 1) of the picture and of the output.
struct led_processor_quad
{
    // One LED pixel of the quad: its place in the quad's grid (row x columns
    // + column, row 0 at the src_pos.y edge), its address and one highlight
    // bit per channel it occupies.
    struct pixel
    {
        int32_t index = 0;
        int32_t universe = 0;
        int32_t channel = 1;
        std::vector<bool> highlight;
    };

    // How the quad's pixels become DMX channels.
    struct dmx_fixture
    {
        // Channels of one pixel: the colour's channels (twice at 16 bits), at
        // least `offset`.
        int32_t channels_per_pixel() const;
        // Gives every pixel its grid index and address in the fixture's
        // order; `keep` applies the addresses typed by hand afterwards,
        // otherwise they are forgotten.
        void rebuild_pixels(bool keep);

        int32_t universe = 0;
        // 1-based.
        int32_t channel = 1;
        int32_t offset = 0;
        // 0 red, 1 RGB, 2 RGBW, 3 RGBWD.
        int32_t color = 1;
        // 1: 8 bits, 2: 16 bits.
        int32_t depth = 1;
        math::vector<2, int32_t> res{1, 1};
        double min = 0.0;
        double max = 255.0;
        // Computed, not saved.
        std::vector<pixel> pixels;
        // Grid index -> (universe, channel) typed by hand.
        std::map<int32_t, std::pair<int32_t, int32_t>> edited_pixels;
        // 0 to 15: the walk over the grid that addresses follow.
        int32_t order = 8;
    };

    // The source object's coverage quad, copied at each editor draw; not
    // saved.
    math::quad coverage;
    std::string name;
    // (screen_id, id) is the quad's key.
    int32_t screen_id = -1;
    int32_t id = -1;
    math::vector2d src_pos;
    math::vector2d src_size{1.0, 1.0};
    math::vector2d dst_pos;
    math::vector2d dst_size{1.0, 1.0};
    // The source object's opacity, copied at each editor draw; not saved.
    double opacity = 1.0;
    // Quarter turns of the picture, 0 to 3.
    int32_t orientation = 0;
    // Mirrors the destination vertically.
    bool flip = false;
    // Mirrors the destination horizontally.
    bool flop = false;
    bool locked = false;
    bool visible = true;
    dmx_fixture dmx;

    // The <lpq> element.
    static void write_lpq(std::ostream& os, const led_processor_quad& quad);
    // Registers the handlers of the <lpq> element's children on `reader`.
    void register_handlers(xml_reader& reader);
};

// The <dmx_fixture> element.
void write_dmx_fixture(std::ostream& os, const led_processor_quad::dmx_fixture& fixture);
// Registers the handlers of the <dmx_fixture> element's children.
void register_dmx_fixture_handlers(xml_reader& reader, led_processor_quad::dmx_fixture& fixture);

// Reads one <lpq> element into the quad; when the next element is another one
// the quad and the stream position stay as they were.
void read_led_processor_quad(std::istream& is, led_processor_quad& quad);

} // namespace krel::sg
