#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/clock.h"
#include "krel/xml_utils.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::sg
{
namespace
{

using led_processor_test = krel::test::log_capture;
using math::vector2d;

std::string text_of(const primitive& p)
{
    std::ostringstream os;
    p.save(os, true);
    return os.str();
}

// A processor whose key maps two primitives, the second with two quads
// whose fields are all away from their defaults.
std::shared_ptr<led_processor> make_processor()
{
    auto p = std::make_shared<led_processor>("LED Processor");
    p->set_label("wall");
    p->out_w = 3840;
    p->out_h = 1200;
    p->w_off = 0.25;
    p->h_off = -0.5;
    p->brightness = 0.125;
    p->contrast = 1.5;
    p->calib_view = false;
    p->output_dmx = true;
    led_processor_animation_key* key = p->get_current_led_key();
    key->ensure_screen(4);
    led_screen& s = key->ensure_screen(9);
    s.locked = true;
    led_processor_quad& q = s.quads.front();
    q.name = "a<b & c\nd";
    q.src_pos = {0.25, 0.5};
    q.src_size = {std::numeric_limits<double>::quiet_NaN(), 0.5};
    q.dst_pos = {0.125, 0.75};
    q.dst_size = {0.5, 0.25};
    q.orientation = 3;
    q.flip = q.flop = q.locked = true;
    q.visible = false;
    q.dmx.universe = 2;
    q.dmx.channel = 10;
    q.dmx.offset = 4;
    q.dmx.color = 2;
    q.dmx.depth = 2;
    q.dmx.res = {3, 2};
    q.dmx.min = 5;
    q.dmx.max = 200;
    q.dmx.order = 11;
    q.dmx.edited_pixels = {{0, {7, 100}}, {4, {8, 1}}};
    s.add_quad(&q);
    s.cur_q = 2;
    key->cur_pr = 9;
    return p;
}

TEST_F(led_processor_test, a_new_processor_has_one_empty_led_key_and_screens_always_hold_a_quad)
{
    led_processor p("LED Processor");
    EXPECT_EQ(p.get_type(), 6);
    EXPECT_TRUE(p.is_a(6));
    EXPECT_FALSE(p.is_a(1));
    EXPECT_FALSE(p.is_blend_target());
    ASSERT_EQ(p.get_keys().size(), 1);
    led_processor_animation_key* key = p.get_current_led_key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->id, 1);
    EXPECT_EQ(key->name, "Preset 1");
    EXPECT_TRUE(key->screens.empty());
    EXPECT_TRUE(p.calib_view);
    EXPECT_FALSE(p.output_dmx);
    EXPECT_EQ(p.brightness, 0.0);
    EXPECT_EQ(p.contrast, 1.0);
    EXPECT_EQ(p.out_w, 1920.0);
    EXPECT_EQ(p.out_h, 1080.0);

    led_screen& s = key->ensure_screen(7);
    EXPECT_EQ(&key->ensure_screen(7), &s) << "one screen per primitive";
    ASSERT_EQ(s.quads.size(), 1u);
    EXPECT_EQ(s.quads[0].screen_id, 7);
    EXPECT_EQ(s.quads[0].id, 1);
    EXPECT_EQ(s.quads[0].name, "Quad1");
    EXPECT_EQ(s.cur_q, 1);
    // Ids are never handed out twice: the last quad's replacement is new.
    s.delete_quad(5);
    s.delete_quad(-1);
    ASSERT_EQ(s.quads.size(), 1u);
    s.delete_quad(0);
    ASSERT_EQ(s.quads.size(), 1u);
    EXPECT_EQ(s.quads[0].id, 2);
    EXPECT_EQ(s.quads[0].name, "Quad2");
    EXPECT_EQ(s.cur_q, 1) << "the current id is left as it was";

    s.add_quad();
    s.add_quad();
    s.cur_q = 4; // the last
    s.select_next_quad();
    EXPECT_EQ(s.cur_q, 2);
    s.select_previous_quad();
    EXPECT_EQ(s.cur_q, 4);
    s.cur_q = 99; // none: next gives the first, previous the one before the last
    s.select_next_quad();
    EXPECT_EQ(s.cur_q, 2);
    s.cur_q = 99;
    s.select_previous_quad();
    EXPECT_EQ(s.cur_q, 3);

    // The selected screen is the one of `cur_pr`.
    EXPECT_EQ(key->get_selected_screen(), nullptr);
    key->cur_pr = 7;
    EXPECT_EQ(key->get_selected_screen(), &s);
    key->cur_pr = 8;
    EXPECT_EQ(key->get_selected_screen(), nullptr);
    key->ensure_screen(8);
    key->remove_screen(7);
    key->remove_screen(70);
    key->erase_screen_at(3);
    ASSERT_EQ(key->screens.size(), 1u);
    EXPECT_EQ(key->get_selected_screen(), &key->screens[0]);
    key->erase_screen_at(0);
    EXPECT_TRUE(key->screens.empty());
}

TEST_F(led_processor_test, pixel_addresses_walk_the_grid_in_the_chosen_order_and_never_straddle_universes)
{
    const struct
    {
        int32_t order, w, h;
        std::vector<int32_t> indices;
    } orders[] = {
        {10, 3, 2, {0, 1, 2, 3, 4, 5}}, {8, 3, 2, {3, 4, 5, 0, 1, 2}},  {11, 3, 2, {0, 1, 2, 5, 4, 3}},
        {1, 3, 2, {3, 0, 1, 4, 5, 2}},  {5, 2, 3, {1, 3, 5, 4, 2, 0}},  {0, 2, 2, {2, 0, 3, 1}},
        {2, 2, 2, {0, 2, 1, 3}},        {3, 2, 2, {0, 2, 3, 1}},        {4, 2, 2, {3, 1, 2, 0}},
        {6, 2, 2, {1, 3, 0, 2}},        {7, 2, 2, {3, 1, 0, 2}},        {9, 2, 2, {2, 3, 1, 0}},
        {12, 2, 2, {3, 2, 1, 0}},       {13, 2, 2, {3, 2, 0, 1}},       {14, 2, 2, {1, 0, 3, 2}},
        {15, 2, 2, {1, 0, 2, 3}},
    };
    for (const auto& c : orders)
    {
        led_processor_quad::dmx_fixture f;
        f.order = c.order;
        f.res = {c.w, c.h};
        f.rebuild_pixels(false);
        std::vector<int32_t> got;
        for (const auto& px : f.pixels)
            got.push_back(px.index);
        EXPECT_EQ(got, c.indices) << "order " << c.order;
    }

    const struct
    {
        int32_t color, depth, offset, footprint;
    } footprints[] = {{1, 1, 0, 3}, {1, 2, 0, 6}, {1, 1, 8, 8}, {1, 1, 2, 3}, {0, 1, 0, 1}, {3, 2, 0, 10},
                      {9, 1, 0, 0}};
    for (const auto& c : footprints)
    {
        led_processor_quad::dmx_fixture f;
        f.color = c.color;
        f.depth = c.depth;
        f.offset = c.offset;
        EXPECT_EQ(f.channels_per_pixel(), c.footprint) << c.color << " " << c.depth << " " << c.offset;
    }

    // 200 RGB pixels from universe 0 channel 1: 170 fit, the 171st opens
    // universe 1.
    led_processor_quad::dmx_fixture f;
    f.res = {200, 1};
    f.rebuild_pixels(false);
    ASSERT_EQ(f.pixels.size(), 200u);
    EXPECT_EQ(f.pixels[169].universe, 0);
    EXPECT_EQ(f.pixels[169].channel, 508);
    EXPECT_EQ(f.pixels[170].universe, 1);
    EXPECT_EQ(f.pixels[170].channel, 1);
    EXPECT_EQ(f.pixels[171].channel, 4);
    EXPECT_EQ(f.pixels[0].highlight.size(), 3u);

    // A start at 511 does not fit one pixel: the first goes to the next
    // universe.
    f.res = {2, 1};
    f.channel = 511;
    f.universe = 4;
    f.rebuild_pixels(false);
    EXPECT_EQ(f.pixels[0].universe, 5);
    EXPECT_EQ(f.pixels[0].channel, 1);
    EXPECT_EQ(f.pixels[1].channel, 4);

    // Typed addresses stay with keep, and the next pixel follows the
    // computed address, not the typed one; without keep they are forgotten.
    f.channel = 1;
    f.universe = 0;
    f.res = {3, 1};
    f.order = 10;
    f.edited_pixels = {{1, {9, 300}}};
    f.rebuild_pixels(true);
    EXPECT_EQ(f.pixels[1].universe, 9);
    EXPECT_EQ(f.pixels[1].channel, 300);
    EXPECT_EQ(f.pixels[2].universe, 0);
    EXPECT_EQ(f.pixels[2].channel, 7);
    f.rebuild_pixels(false);
    EXPECT_TRUE(f.edited_pixels.empty());
    EXPECT_EQ(f.pixels[1].channel, 4);

    // An unknown order is reported and the addresses stay; no pixels for an
    // empty grid.
    f.order = 16;
    f.channel = 100;
    f.rebuild_pixels(false);
    EXPECT_EQ(f.pixels[1].channel, 4);
    EXPECT_TRUE(logged("pixels_positions.size() == pixels.size()"));
    f.res = {0, 5};
    f.rebuild_pixels(false);
    EXPECT_TRUE(f.pixels.empty());

    // A grid from a file far beyond what the editor makes is refused with a
    // report instead of exhausting memory.
    f.order = 8;
    f.res = {100000, 100000};
    f.rebuild_pixels(false);
    EXPECT_TRUE(f.pixels.empty());
    EXPECT_TRUE(logged("is above the 1048576 pixels a fixture may have"));
}

TEST_F(led_processor_test, the_processor_element_round_trips_byte_for_byte_with_its_keys)
{
    const auto p = make_processor();
    const std::string saved = text_of(*p);
    EXPECT_EQ(saved.rfind("<led_processor>\n<vc_object>\n<primitive>", 0), 0u) << saved.substr(0, 80);
    EXPECT_NE(saved.find("<out_w> 3840 </out_w>\n<out_h> 1200 </out_h>\n<w_off> 0.25 </w_off>\n"
                         "<h_off> -0.5 </h_off>\n<calib_view>\n0\n</calib_view>\n<brightness>\n0.125\n"
                         "</brightness>\n<contrast>\n1.5\n</contrast>\n<output_dmx>\n1\n</output_dmx>\n\n"
                         "</led_processor>\n"),
              std::string::npos);
    EXPECT_NE(saved.find("<name>\na&lt;b &amp; c&#xA;d\n</name>"), std::string::npos);
    EXPECT_NE(saved.find("<src_size>\n0 0.5\n</src_size>"), std::string::npos) << "not finite is 0";
    EXPECT_NE(saved.find("<edited_pixels>\n<pos>\n0\n</pos>\n<universe>\n7\n</universe>\n<channel>\n100\n"
                         "</channel>\n</edited_pixels>\n<edited_pixels>\n<pos>\n4\n</pos>"),
              std::string::npos);

    const primitive::pointer made = scene_graph::create_primitive(6, "");
    ASSERT_NE(made, nullptr);
    auto* loaded = dynamic_cast<led_processor*>(made.get());
    ASSERT_NE(loaded, nullptr);
    std::istringstream in(saved);
    loaded->load(in);
    EXPECT_EQ(text_of(*loaded), saved);
    EXPECT_EQ(loaded->get_label(), "wall");
    EXPECT_FALSE(loaded->calib_view);
    EXPECT_TRUE(loaded->output_dmx);
    EXPECT_EQ(loaded->out_w, 3840);
    led_processor_animation_key* key = loaded->get_current_led_key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->cur_pr, 9);
    ASSERT_EQ(key->screens.size(), 2u);
    EXPECT_EQ(key->screens[0].quads.size(), 1u) << "a read screen has exactly its own quads";
    const led_screen& s = key->screens[1];
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.next_q_id, 2);
    EXPECT_EQ(s.cur_q, 2);
    ASSERT_EQ(s.quads.size(), 2u);
    const led_processor_quad& q = s.quads[0];
    EXPECT_EQ(q.name, "a<b & c\nd");
    EXPECT_EQ(q.src_size.x(), 0.0);
    EXPECT_EQ(q.orientation, 3);
    EXPECT_TRUE(q.flip && q.flop && q.locked && !q.visible);
    EXPECT_EQ(q.dmx.order, 11);
    EXPECT_EQ(q.dmx.res.x(), 3);
    EXPECT_EQ(q.dmx.max, 200.0);
    EXPECT_EQ((q.dmx.edited_pixels.at(4)), std::make_pair(8, 1));
    // The pixel table is rebuilt after reading, keeping the typed addresses.
    ASSERT_EQ(q.dmx.pixels.size(), 6u);
    EXPECT_EQ(q.dmx.pixels[0].index, 0);
    EXPECT_EQ(q.dmx.pixels[0].universe, 7);
    EXPECT_EQ(q.dmx.pixels[0].channel, 100);
    EXPECT_EQ(s.quads[1].name, "Quad2");
    EXPECT_EQ(s.quads[1].dmx.order, 11) << "a quad added from a template copies it";
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // Tags that are absent keep the values the processor had; other
    // elements' first tokens leave it alone.
    led_processor partial("x");
    partial.output_dmx = true;
    std::istringstream short_form("<led_processor>\n<out_w> 640 </out_w>\n</led_processor>\n");
    partial.load(short_form);
    EXPECT_TRUE(partial.output_dmx);
    EXPECT_EQ(partial.out_w, 640);
    std::istringstream other("<null_primitive>\n");
    partial.load(other);
    EXPECT_EQ(other.tellg(), 0);
}

TEST_F(led_processor_test, quads_read_by_name_keep_their_values_when_absent_and_the_last_edit_of_a_pixel)
{
    // Another element where a quad is expected: nothing changes and the
    // next reader finds its element.
    std::istringstream in("<other>\n<id>\n5\n</id>\n</other>\n");
    led_processor_quad q;
    q.id = 3;
    read_led_processor_quad(in, q);
    EXPECT_EQ(q.id, 3);
    EXPECT_EQ(q.name, "");
    EXPECT_TRUE(xml_reader(in).read_element("other", {}));

    // A repeated position: the later entry wins; no position: key -1. The
    // fixture's own universe is untouched by the entries' ones.
    std::istringstream quad_text("<lpq>\n<id>\n6\n</id>\n<fixture>\n<dmx_fixture>\n<universe>\n3\n</universe>\n"
                                 "<edited_pixels>\n<pos>\n2\n</pos>\n<universe>\n1\n</universe>\n<channel>\n10\n"
                                 "</channel>\n</edited_pixels>\n"
                                 "<edited_pixels>\n<pos>\n2\n</pos>\n<universe>\n4\n</universe>\n<channel>\n40\n"
                                 "</channel>\n</edited_pixels>\n"
                                 "<edited_pixels>\n<channel>\n7\n</channel>\n</edited_pixels>\n"
                                 "<res>\n2 2\n</res>\n<unknown>\n<deep>\n1\n</deep>\n</unknown>\n</dmx_fixture>\n"
                                 "\n</fixture>\n<visible>\n0\n</visible>\n</lpq>\n<after>\n</after>\n");
    read_led_processor_quad(quad_text, q);
    EXPECT_EQ(q.id, 6);
    EXPECT_FALSE(q.visible);
    EXPECT_EQ(q.dmx.universe, 3);
    EXPECT_EQ((q.dmx.edited_pixels.at(2)), std::make_pair(4, 40));
    EXPECT_EQ((q.dmx.edited_pixels.at(-1)), std::make_pair(-1, 7));
    EXPECT_EQ(q.dmx.edited_pixels.size(), 2u);
    EXPECT_EQ(q.dmx.pixels.size(), 4u);
    EXPECT_TRUE(xml_reader(quad_text).read_element("after", {}));

    // A fixture wrapper without its element still rebuilds the table.
    std::istringstream bare("<lpq>\n<fixture>\n</fixture>\n</lpq>\n");
    led_processor_quad r;
    r.dmx.res = {2, 1};
    read_led_processor_quad(bare, r);
    EXPECT_EQ(r.dmx.pixels.size(), 2u);
}

TEST_F(led_processor_test, the_scene_makes_copies_and_keeps_processors_through_its_file)
{
    scene_graph scene;
    primitive* added = scene.add_led_processor();
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->is_a(6));
    EXPECT_EQ(added->get_label(), "LED Processor");

    const auto p = make_processor();
    const primitive::pointer copy = scene_graph::create_primitive_copy(p.get());
    ASSERT_NE(copy, nullptr);
    auto* c = dynamic_cast<led_processor*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->out_w, 3840);
    EXPECT_FALSE(c->calib_view);
    ASSERT_NE(c->get_current_led_key(), nullptr);
    EXPECT_EQ(c->get_current_led_key()->screens.size(), 2u);
    EXPECT_NE(c->get_current_led_key(), p->get_current_led_key()) << "keys are copied, not shared";

    // Inside a scene file, as a child of the root.
    scene.add_primitive(p, false);
    std::ostringstream os;
    scene.write(os);
    scene_graph again;
    std::istringstream in(os.str());
    ASSERT_TRUE(again.read(in));
    std::vector<primitive*> processors = again.get_led_processors();
    ASSERT_EQ(processors.size(), 2u);
    EXPECT_EQ(text_of(*processors[1]), text_of(*p));
}

class calibration_mouse_test : public krel::test::log_capture
{
  protected:
    struct edit
    {
        vector2d uv;
        bool ctrl_click = false;
        bool shift = false;
        bool pass = false;
    };

    void SetUp() override
    {
        log_capture::SetUp();
        system::set_modifier_keys(false, false, false);
        manipulator_.edit_calibration_points_ = [this](object_manipulator&, primitive&, const vector2d& uv,
                                                      bool ctrl_click, bool shift, bool pass, const double*,
                                                      const double*, const int32_t*, view_control&)
        {
            edits_.push_back({uv, ctrl_click, shift, pass});
            return true;
        };
    }
    void TearDown() override
    {
        system::set_modifier_keys(false, false, false);
        log_capture::TearDown();
    }

    static kglui::mouse_data data(int32_t x, int32_t y, int32_t state, int32_t button, bool ctrl, bool shift)
    {
        kglui::mouse_data d;
        d.x = x;
        d.y = y;
        d.width = 200;
        d.height = 100;
        d.state = state;
        d.button = button;
        d.ctrl_down = ctrl;
        d.shift_down = shift;
        d.alt_down = true;
        return d;
    }

    object_manipulator manipulator_;
    std::vector<edit> edits_;
};

TEST_F(calibration_mouse_test, a_display_forwards_ctrl_presses_and_held_ctrl_double_clicks_to_the_point_editor)
{
    projector pj("pj");
    // The first event sets the last position before anything else.
    EXPECT_TRUE(object_manipulator::handle_calibration_display_mouse(manipulator_, &pj, data(50, 25, 0, 0, true, true),
                                                                     1, true));
    ASSERT_EQ(edits_.size(), 1u);
    EXPECT_EQ(edits_[0].uv.x(), 0.25);
    EXPECT_EQ(edits_[0].uv.y(), 0.25);
    EXPECT_FALSE(edits_[0].ctrl_click);
    EXPECT_TRUE(edits_[0].shift);
    EXPECT_TRUE(edits_[0].pass);
    EXPECT_EQ(manipulator_.last_display_uv_.x(), 0.25);

    const struct
    {
        const char* name;
        kglui::mouse_data d;
        int forward;
        bool ctrl_held;
        bool edits;
    } cases[] = {
        {"press without Ctrl", data(100, 50, 0, 0, false, false), 1, false, false},
        {"right button", data(100, 50, 0, 2, true, false), 1, false, false},
        {"not forwarded", data(100, 50, 0, 0, true, false), 0, false, false},
        {"type 4 without Ctrl held", data(100, 50, 4, 0, true, false), 1, false, false},
        {"type 4 with Ctrl held", data(100, 50, 4, 0, false, false), 1, true, true},
        {"drag with Ctrl", data(100, 50, 3, 0, true, false), 1, true, false},
    };
    for (const auto& c : cases)
    {
        edits_.clear();
        system::set_modifier_keys(c.ctrl_held, false, false);
        EXPECT_EQ(object_manipulator::handle_calibration_display_mouse(manipulator_, &pj, c.d, c.forward, false),
                  c.edits)
            << c.name;
        EXPECT_EQ(edits_.size(), c.edits ? 1u : 0u) << c.name;
        if (c.edits)
        {
            EXPECT_TRUE(edits_[0].ctrl_click) << c.name;
        }
        EXPECT_EQ(manipulator_.last_display_uv_.x(), 0.5) << c.name;
    }

    // Refused: negative positions (the position stays), other kinds and no
    // display. A release clears the modifiers even for other kinds.
    manipulator_.last_display_uv_ = {0.1, 0.1};
    EXPECT_FALSE(object_manipulator::handle_calibration_display_mouse(manipulator_, &pj,
                                                                      data(-1, 5, 0, 0, true, false), 1, true));
    EXPECT_EQ(manipulator_.last_display_uv_.x(), 0.1);
    EXPECT_TRUE(manipulator_.ctrl_ && manipulator_.alt_);
    object wall("wall");
    EXPECT_FALSE(object_manipulator::handle_calibration_display_mouse(manipulator_, &wall,
                                                                      data(5, 5, 1, 0, true, true), 1, true));
    EXPECT_FALSE(manipulator_.ctrl_ || manipulator_.alt_ || manipulator_.shift_);
    EXPECT_FALSE(object_manipulator::handle_calibration_display_mouse(manipulator_, nullptr,
                                                                      data(5, 5, 0, 0, true, true), 1, true));
    EXPECT_TRUE(edits_.empty());

    // A view of no size gives position 0, not a division by zero.
    kglui::mouse_data empty = data(5, 5, 0, 0, true, false);
    empty.width = empty.height = 0;
    EXPECT_TRUE(object_manipulator::handle_calibration_display_mouse(manipulator_, &pj, empty, 1, true));
    ASSERT_EQ(edits_.size(), 1u);
    EXPECT_EQ(edits_[0].uv.x(), 0.0);
    EXPECT_EQ(edits_[0].uv.y(), 0.0);
}

TEST_F(calibration_mouse_test, the_calibration_tools_window_forwards_without_modifiers_for_a_referenced_display)
{
    scene_graph scene;
    scene.get_manipulator().edit_calibration_points_ = manipulator_.edit_calibration_points_;
    auto wall = std::make_shared<object>("wall");
    scene.add_primitive(wall, false);
    auto pj = std::make_shared<projector>("pj");
    scene.add_primitive(pj, false);
    sg_ui ui(scene);
    kglui::mouse_event event;
    event.position = {40, 30};
    event.type = 4;
    event.button = 0;
    event.ctrl = true;
    system::set_modifier_keys(true, false, false);

    // No calibration display, then a display without a reference.
    EXPECT_FALSE(ui.on_calibration_tools_mouse(event, 80, 60));
    scene.editor_state().calibration_display = true;
    scene.editor_state().current_primitive_id = pj->id_;
    pj->get_view_control().prim_ref_id_ = -1;
    EXPECT_FALSE(ui.on_calibration_tools_mouse(event, 80, 60));
    pj->get_view_control().prim_ref_id_ = 999;
    EXPECT_FALSE(ui.on_calibration_tools_mouse(event, 80, 60));
    EXPECT_TRUE(edits_.empty());

    pj->get_view_control().prim_ref_id_ = wall->id_;
    EXPECT_TRUE(ui.on_calibration_tools_mouse(event, 80, 60));
    ASSERT_EQ(edits_.size(), 1u);
    EXPECT_EQ(edits_[0].uv.x(), 0.5);
    EXPECT_EQ(edits_[0].uv.y(), 0.5);
    EXPECT_TRUE(edits_[0].pass);
    // A press carries no Ctrl from this window: it never edits.
    event.type = 0;
    EXPECT_FALSE(ui.on_calibration_tools_mouse(event, 80, 60));
    // Without the event's flag nothing is forwarded.
    event.ctrl = false;
    event.type = 4;
    EXPECT_FALSE(ui.on_calibration_tools_mouse(event, 80, 60));
    EXPECT_EQ(edits_.size(), 1u);
}

class led_focus_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        model_manager::instance()->add_model(test::make_cube("led_focus_cube"));
    }
    void TearDown() override
    {
        model_manager::instance()->remove_model("led_focus_cube");
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    timing::manual_clock clock_;
};

TEST_F(led_focus_test, focus_in_calibration_display_frames_the_selected_or_first_screen_of_a_processor)
{
    scene_graph scene;
    sg_ui ui(scene);
    std::vector<std::shared_ptr<object>> walls;
    for (const double x : {-4.0, 6.0})
    {
        auto wall = std::make_shared<object>("led_focus_cube");
        wall->set_translation_abs({x, 0, 0}, false);
        scene.add_primitive(wall, false);
        walls.push_back(wall);
    }
    auto p = std::make_shared<led_processor>("LED Processor");
    scene.add_primitive(p, false);
    scene.editor_state().calibration_display = true;
    scene.editor_state().current_primitive_id = p->id_;
    ui.focus_selection();
    EXPECT_FALSE(ui.get_view_transition().active_) << "no screens";

    led_processor_animation_key* key = p->get_current_led_key();
    key->ensure_screen(walls[0]->id_);
    key->ensure_screen(walls[1]->id_);
    const struct
    {
        int32_t cur_pr;
        double x;
        bool moves;
    } cases[] = {{walls[1]->id_, 6.0, true},
                 {12345, -4.0, true},
                 // Already framed: an equal goal starts nothing.
                 {-1, -4.0, false}};
    for (const auto& c : cases)
    {
        key->cur_pr = c.cur_pr;
        ui.focus_selection();
        EXPECT_EQ(ui.get_view_transition().active_, c.moves) << c.cur_pr;
        EXPECT_NEAR(ui.get_view_transition().to_.get_target_position().x(), c.x, 1e-9) << c.cur_pr;
        clock_.advance_ms(1500);
        ui.advance_view_transition();
    }
}

} // namespace
} // namespace krel::sg
