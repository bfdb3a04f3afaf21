#pragma once

#include "krel/sg/led/led_processor_quad.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace krel
{
class xml_reader;
}

namespace krel::sg
{

// One screen of an LED processor key: the scene primitive whose picture it
// shows and the quads that copy parts of that picture to the processor's
// output. A screen always holds at least one quad.
class led_screen
{
  public:
    // One default quad, which becomes the current one.
    led_screen();
    // A screen of the primitive, its first quad already made for it.
    explicit led_screen(int32_t primitive_id);

    // A copy of the template (or a default quad) under the next quad id,
    // named "Quad<id>", appended; the current quad stays.
    led_processor_quad& add_quad(const led_processor_quad* model = nullptr);
    // Out-of-range indices are ignored; the last quad is replaced by a new
    // one (ids are never handed out twice).
    void delete_quad(int32_t index);
    void clear_quads() { quads.clear(); }
    // Index of the current quad, -1 when none.
    int32_t current_quad_index() const;
    led_processor_quad* current_quad();
    void select_next_quad();
    void select_previous_quad();

    // The <led_screen> element.
    void write(std::ostream& os) const;
    // Empties the quads, then reads the element when it comes next (the
    // stream is put back otherwise).
    static bool read(xml_reader& reader, led_screen& screen);

    // The mapped primitive's id.
    int32_t prim = -1;
    std::vector<led_processor_quad> quads;
    // The current quad's id.
    int32_t cur_q = -1;
    // The last quad id handed out.
    int32_t next_q_id = 0;
    bool locked = false;
    bool visible = true;
};

} // namespace krel::sg
