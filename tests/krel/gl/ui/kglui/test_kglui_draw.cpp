// The root's per-frame draw and drawing services on a real context (llvmpipe
// under Xvfb): hidden frames, the modal fade, the brightness overlay read
// back, the closing of message boxes, the tooltip on an injected clock, and
// the UI programs' parameters.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

using gl::test::near;
using gl::test::rgba;

class draw_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        root()->screen_width_ = target_width;
        root()->screen_height_ = target_height;
    }

    void TearDown() override
    {
        // The programs go with the root, while the context is current.
        tear_down_ui();
        gl::test::gpu_fixture::TearDown();
    }

    rgba centre() { return gl::test::read_pixel(target_width / 2, target_height / 2); }

    static float uniform(gl::cg::fragment_program& program, int id)
    {
        const int32_t location = program.get_parameter(id).location;
        EXPECT_GE(location, 0) << "parameter " << id << " is active";
        float value[4] = {-1, -1, -1, -1};
        glGetUniformfv(program.get_program_name(), location, value);
        return value[0];
    }

    static std::array<float, 4> current_color()
    {
        std::array<float, 4> c{};
        glGetFloatv(GL_CURRENT_COLOR, c.data());
        return c;
    }

    message_box* make_box(bool modal, int32_t id = invalid_id)
    {
        return new message_box("Question", "", id, {0, 0}, modal,
                               message_box::button_entry("OK", 1, event(), 13), nullptr);
    }
};

// Records the interface brightness each time it is drawn.
class brightness_probe : public widget
{
  public:
    brightness_probe() : widget("probe", 50, true, false, false, {0, 0}) {}
    void on_draw(const vector2i& position, double alpha) override
    {
        seen.push_back(kglui_interface::instance()->global_brightness);
    }
    std::vector<float> seen;
};

// Records the order in which the probes are drawn.
class order_probe : public widget
{
  public:
    order_probe(int32_t id, std::vector<int32_t>& order)
        : widget("probe", id, true, false, false, {0, 0}), order_(order)
    {
    }
    void on_draw(const vector2i& position, double alpha) override { order_.push_back(id_); }

  private:
    std::vector<int32_t>& order_;
};

TEST_F(draw_test, top_containers_are_drawn_layer_by_layer_back_to_front)
{
    std::vector<int32_t> order;
    const int32_t layers[] = {2, 0, 1, 0, 2};
    for (int32_t k = 0; k < 5; ++k)
    {
        auto* probe = new order_probe(k, order);
        probe->layer_ = layers[k];
        root()->add_top_container(probe);
    }
    root()->draw();
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 0, 4}));
    EXPECT_TRUE(root()->top_containers_[0]->was_drawn_this_frame());
}

TEST_F(draw_test, a_hidden_interface_handles_its_events_and_draws_nothing)
{
    root()->init_ui_programs();
    record_application_events();
    gl::test::clear_to(1, 1, 1, 1);
    root()->global_brightness = 0.5f;
    root()->hidden_ = true;
    auto* probe = new brightness_probe;
    root()->add_top_container(probe);
    plain_item sender("sender", 5);
    sender.send_event(event(0, 5));
    root()->draw();
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_TRUE(probe->seen.empty());
    EXPECT_TRUE(near(centre(), {255, 255, 255, 255}));
    EXPECT_EQ(root()->frame_counter_, 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(draw_test, brightness_below_one_darkens_with_a_quad_and_above_one_goes_to_the_program)
{
    root()->init_ui_programs();
    ASSERT_TRUE(root()->get_ui_program().is_loaded());
    ASSERT_TRUE(root()->get_rectangle_program().is_loaded());
    gl::test::clear_to(1, 1, 1, 1);
    root()->global_brightness = 0.5f;
    root()->draw();
    const rgba half = centre();
    EXPECT_TRUE(near({half[0], half[1], half[2], 255}, {128, 128, 128, 255})) << int(half[0]);

    gl::test::clear_to(1, 1, 1, 1);
    root()->global_brightness = 1.5f;
    root()->draw();
    EXPECT_TRUE(near(centre(), {255, 255, 255, 255}));
    EXPECT_FLOAT_EQ(uniform(root()->get_ui_program(), 2), 1.5f);
    EXPECT_EQ(root()->drawing_mode_, 0);
    EXPECT_EQ(root()->current_program_, nullptr);
    EXPECT_TRUE(errors().empty());
}

TEST_F(draw_test, the_modal_fade_climbs_to_its_top_and_falls_back_to_exactly_zero)
{
    root()->init_ui_programs();
    auto* probe = new brightness_probe;
    root()->add_top_container(probe);
    message_box* box = make_box(true);
    root()->show_modal(box);
    std::vector<float> fades;
    for (int frame = 0; frame < 9; ++frame)
    {
        root()->draw();
        fades.push_back(root()->modal_fade_);
    }
    const float climb[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.7f, 0.7f};
    for (size_t k = 0; k < fades.size(); ++k)
        EXPECT_NEAR(fades[k], climb[k], 1e-5f) << "frame " << k;
    EXPECT_GE(fades[6], 0.7f);
    ASSERT_EQ(probe->seen.size(), 9u);
    EXPECT_NEAR(probe->seen[0], 0.9f, 1e-5f) << "the containers behind are drawn darker";
    EXPECT_NEAR(probe->seen[8], 0.3f, 1e-5f);
    EXPECT_EQ(root()->global_brightness, 1.0f) << "restored after the containers";

    event press;
    box->press_button_1(press);
    int frames = 0;
    while (root()->modal_fade_ > 0.0f && frames < 20)
    {
        root()->draw();
        ++frames;
    }
    EXPECT_EQ(root()->modal_fade_, 0.0f);
    EXPECT_LE(frames, 9);
    EXPECT_TRUE(root()->modal_boxes_.empty());
    EXPECT_FALSE(root()->modal_);
    probe->seen.clear();
    root()->draw();
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0], 1.0f) << "never above the interface's own brightness";
}

TEST_F(draw_test, closed_boxes_are_deleted_and_the_focus_goes_to_the_box_below)
{
    root()->init_ui_programs();
    record_application_events();
    message_box* below = make_box(true, 60);
    message_box* above = make_box(true, 61);
    root()->show_modal(below);
    root()->show_modal(above);
    root()->draw();
    event press;
    above->press_button_1(press);
    EXPECT_EQ(root()->modal_boxes_.size(), 2u) << "still listed until it has faded out";
    root()->draw();
    EXPECT_EQ(root()->modal_boxes_, (std::vector<message_box*>{below}));
    EXPECT_EQ(root()->focus_item_, below);
    EXPECT_TRUE(root()->modal_);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].type, item_type::message_box);
    EXPECT_EQ(received_[0].id, 61);
    EXPECT_EQ(received_[0].i, 1);

    // A closed box that is not the last one goes in the pass over the others.
    message_box* top = make_box(true);
    root()->show_modal(top);
    below->press_button_1(press);
    root()->draw();
    EXPECT_EQ(root()->modal_boxes_, (std::vector<message_box*>{top}));
    top->press_button_1(press);
    root()->draw();
    EXPECT_TRUE(root()->modal_boxes_.empty());
    EXPECT_FALSE(root()->modal_);
}

TEST_F(draw_test, internal_events_left_over_at_a_draw_are_reported_and_dropped)
{
    int calls = 0;
    plain_item sender("sender", 5);
    sender.callback_ = [&calls](event&) { ++calls; };
    sender.send_event(event(0, 5));
    root()->draw();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(root()->internal_events_.empty());
    EXPECT_TRUE(logged("internal_events_.empty()"));
}

class tooltip_test : public draw_test
{
  protected:
    void SetUp() override
    {
        draw_test::SetUp();
        root()->screen_width_ = 400;
        root()->screen_height_ = 300;
        widget* window = add_window(1);
        window->set_min_size(0, 0);
        window->set_size(400, 300);
        window->set_position(0, 0);
        target_item_ = new plain_item("target", 2);
        target_item_->set_size(400, 300);
        target_item_->set_position(0, 0);
        target_item_->tooltip_ = "hello";
        window->add_item(target_item_);
        move_to({30, 30});
        root()->draw(); // makes the tooltip and starts the delay
    }

    void move_to(const vector2i& point)
    {
        root()->mouse_state_.position = point;
        root()->mouse_state_.type = 2;
        root()->last_move_time_ = double(timing::get_time_ms());
        root()->tooltip_shown_ = false;
    }

    widget* tooltip() { return root()->tooltip_; }
    label* text() { return static_cast<label*>(tooltip()->get_child(0)); }

    plain_item* target_item_ = nullptr;
};

TEST_F(tooltip_test, the_tooltip_appears_half_a_second_after_the_last_move_below_the_mouse)
{
    ASSERT_NE(tooltip(), nullptr);
    EXPECT_EQ(tooltip()->label_, " ");
    EXPECT_EQ(tooltip()->id_, invalid_id);
    EXPECT_FALSE(tooltip()->visible_);
    clock_->advance_ms(500);
    root()->draw();
    EXPECT_FALSE(tooltip()->visible_) << "no more than 500 ms: still waiting";
    clock_->advance_ms(1);
    root()->draw();
    EXPECT_TRUE(tooltip()->visible_);
    EXPECT_EQ(tooltip()->position_, vector2i(30, 50));
    EXPECT_EQ(text()->label_, "hello");
    EXPECT_TRUE(text()->visible_);
    EXPECT_FALSE(tooltip()->get_child(1)->visible_) << "no picture";
    root()->draw();
    EXPECT_TRUE(tooltip()->visible_) << "kept while the mouse rests";

    root()->mouse_state_.type = 0;
    root()->draw();
    EXPECT_FALSE(tooltip()->visible_) << "a press hides it";
}

TEST_F(tooltip_test, the_tooltip_stays_on_the_screen_and_shows_at_once_with_alt)
{
    move_to({390, 290});
    clock_->advance_ms(600);
    root()->draw();
    ASSERT_TRUE(tooltip()->visible_);
    const vector2i size = tooltip()->get_size();
    EXPECT_EQ(tooltip()->position_, vector2i(400 - size.x(), 300 - size.y()));

    move_to({10, 10});
    root()->draw();
    EXPECT_FALSE(tooltip()->visible_);
    root()->mouse_state_.alt = true;
    root()->draw();
    EXPECT_TRUE(tooltip()->visible_);
    EXPECT_EQ(tooltip()->position_, vector2i(10, 30));

    root()->mouse_state_.alt = false;
    target_item_->tooltip_.clear();
    move_to({20, 20});
    root()->draw();
    clock_->advance_ms(600);
    root()->draw();
    EXPECT_FALSE(tooltip()->visible_) << "nothing to show";
    EXPECT_FALSE(text()->visible_);
}

TEST_F(draw_test, draw_colours_and_drawing_modes_set_the_programs_parameters)
{
    root()->set_drawing_mode(1);
    EXPECT_EQ(root()->drawing_mode_, 0) << "no program before they are loaded";
    EXPECT_EQ(root()->current_program_, nullptr);

    root()->color_brightness = 0.8f;
    root()->init_ui_programs();
    gl::cg::fragment_program& ui = root()->get_ui_program();
    gl::cg::fragment_program& rectangle = root()->get_rectangle_program();
    EXPECT_EQ(root()->current_program_, &rectangle);
    EXPECT_FLOAT_EQ(uniform(ui, 3), 0.8f);
    EXPECT_FLOAT_EQ(uniform(rectangle, 2), 1.0f);

    root()->draw_color_ = {0.2, 0.4, 0.6, 1.0};
    root()->set_draw_color(2, 0.8f, 0.5f, true);
    const std::array<float, 4> c = current_color();
    EXPECT_NEAR(c[0], 0.1f, 1e-6f);
    EXPECT_NEAR(c[1], 0.2f, 1e-6f);
    EXPECT_NEAR(c[2], 0.3f, 1e-6f);
    EXPECT_NEAR(c[3], 0.8f, 1e-6f);
    for (gl::cg::fragment_program* program : {&ui, &rectangle})
    {
        EXPECT_FLOAT_EQ(uniform(*program, 1), 2.0f);
        EXPECT_FLOAT_EQ(uniform(*program, 4), 0.5f);
        EXPECT_FLOAT_EQ(uniform(*program, 5), 1.0f);
    }

    root()->set_drawing_mode(1);
    EXPECT_EQ(root()->drawing_mode_, 1);
    EXPECT_EQ(root()->current_program_, &rectangle);
    root()->set_draw_color({1, 0.5, 0.25, 0.5}, 5, 1.0f, 2.0f, false);
    EXPECT_NEAR(current_color()[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(uniform(rectangle, 1), 5.0f);
    EXPECT_FLOAT_EQ(uniform(ui, 1), 2.0f) << "only the current program";

    root()->text_flag_ = true;
    root()->set_drawing_mode(3);
    EXPECT_EQ(root()->drawing_mode_, 3);
    EXPECT_EQ(root()->current_program_, &ui);
    EXPECT_FLOAT_EQ(uniform(ui, 1), 6.0f);
    EXPECT_FLOAT_EQ(uniform(ui, 6), 22.0f);
    EXPECT_FLOAT_EQ(uniform(ui, 7), 1.0f);
    root()->set_global_brightness(1.25f);
    EXPECT_FLOAT_EQ(uniform(ui, 2), 1.25f);
    root()->release_program();
    EXPECT_EQ(root()->drawing_mode_, 0);
    EXPECT_EQ(root()->current_program_, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace krel::kglui::test
