#include "krel/sg/led/led_screen.h"
#include "krel/xml_utils.h"

#include <ostream>

namespace krel::sg
{

led_screen::led_screen() : led_screen(-1)
{
}

led_screen::led_screen(int32_t primitive_id) : prim(primitive_id)
{
    cur_q = add_quad().id;
}

led_processor_quad& led_screen::add_quad(const led_processor_quad* model)
{
    led_processor_quad q = model ? *model : led_processor_quad();
    q.screen_id = prim;
    q.id = ++next_q_id;
    q.name = "Quad" + std::to_string(q.id);
    quads.push_back(std::move(q));
    return quads.back();
}

void led_screen::delete_quad(int32_t index)
{
    if (index < 0 || index >= int32_t(quads.size()))
        return;
    quads.erase(quads.begin() + index);
    if (quads.empty())
        add_quad();
}

int32_t led_screen::current_quad_index() const
{
    for (size_t i = 0; i < quads.size(); ++i)
        if (quads[i].id == cur_q)
            return int32_t(i);
    return -1;
}

led_processor_quad* led_screen::current_quad()
{
    const int32_t i = current_quad_index();
    return i >= 0 ? &quads[size_t(i)] : nullptr;
}

void led_screen::select_next_quad()
{
    const int32_t n = int32_t(quads.size());
    if (n == 0)
        return;
    cur_q = quads[size_t((current_quad_index() + 1) % n)].id;
}

void led_screen::select_previous_quad()
{
    const int32_t n = int32_t(quads.size());
    if (n == 0)
        return;
    cur_q = quads[size_t((n - 1 + current_quad_index()) % n)].id;
}

void led_screen::write(std::ostream& os) const
{
    xml_writer w(os);
    os << "<led_screen>\n";
    w.write_tag("prim", prim).write_tag("cur_q", cur_q).write_tag("next_q_id", next_q_id);
    for (const led_processor_quad& q : quads)
    {
        os << "<q_iter>\n";
        led_processor_quad::write_lpq(os, q);
        os << "\n</q_iter>\n";
    }
    w.write_tag("locked", locked).write_tag("visible", visible);
    os << "</led_screen>\n";
}

bool led_screen::read(xml_reader& reader, led_screen& screen)
{
    screen.clear_quads();
    return reader.read_element("led_screen",
                               [&reader, &screen]
                               {
                                   reader.add_checked_int_handler("prim", screen.prim)
                                       .add_checked_int_handler("cur_q", screen.cur_q)
                                       .add_checked_int_handler("next_q_id", screen.next_q_id)
                                       .add_bool_handler("locked", screen.locked)
                                       .add_bool_handler("visible", screen.visible)
                                       .add_handler("q_iter",
                                                    [&reader, &screen]
                                                    {
                                                        led_processor_quad q;
                                                        read_led_processor_quad(reader.stream(), q);
                                                        screen.quads.push_back(std::move(q));
                                                    });
                               });
}

} // namespace krel::sg
