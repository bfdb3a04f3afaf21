// The widget kinds, the tab widget and the custom item: the status bar's
// columns, message box buttons, widget and widget_gl sizes and XML, tab rows,
// scrolling, floating and docking pages, tab events, clearing, and the
// offscreen pictures of widget_gl and the tab widget.
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/custom_item.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/widget_gl.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;

class widget_kinds_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
    }

    // A tab widget with pages named "page 0", "page 1", ... as a top container.
    tab_widget* add_tabs(int32_t id, int32_t pages)
    {
        auto* tabs = new tab_widget("tabs", id, true, true, false, {0, 0}, false);
        root()->add_top_container(tabs);
        tabs->set_position(10, 40);
        for (int32_t k = 0; k < pages; ++k)
        {
            auto* page = new widget("page " + std::to_string(k), id + 1 + k, true, true, false, {0, 0});
            page->set_size(200, 100);
            tabs->add_tab(page);
        }
        return tabs;
    }

    void click_at(const vector2i& at, int32_t button = 0)
    {
        root()->handle_mouse_button(at.x(), at.y(), button, 0);
        root()->handle_mouse_button(at.x(), at.y(), button, 1);
    }
};

TEST_F(widget_kinds_test,
       a_status_bar_520_wide_lays_out_columns_of_100_300_100_and_reports_double_clicked_ones)
{
    auto* bar = new status_bar("status", 31);
    root()->set_status_bar(bar);
    bar->set_size(520, 16);
    EXPECT_EQ(bar->label_1_->get_size(), vector2i(100, 12));
    EXPECT_EQ(bar->label_2_->get_size(), vector2i(300, 12));
    EXPECT_EQ(bar->label_3_->get_size(), vector2i(100, 12));
    EXPECT_EQ(bar->label_1_->position_.x(), 0);
    EXPECT_EQ(bar->label_2_->position_.x(), 105);
    EXPECT_EQ(bar->label_3_->position_.x(), 410);
    EXPECT_EQ(bar->line_1_->position_.x(), 105);
    EXPECT_EQ(bar->line_2_->position_.x(), 410);
    EXPECT_EQ(bar->get_size(), vector2i(520, 16));

    const int32_t y = bar->position_.y() + 5;
    EXPECT_FALSE(root()->handle_mouse_button(200, y, 0, 0)) << "a single click is not taken";
    root()->handle_mouse_button(200, y, 0, 1);
    EXPECT_TRUE(root()->handle_mouse_button(200, y, 0, 4));
    root()->handle_mouse_button(200, y, 0, 1);
    root()->handle_mouse_button(102, y, 0, 4);
    root()->handle_mouse_button(102, y, 0, 1);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].type, item_type::status_bar);
    EXPECT_EQ(received_[0].id, 31);
    EXPECT_EQ(received_[0].i, 1) << "the middle column";
    EXPECT_EQ(received_[1].i, -1) << "the spacing between labels";

    EXPECT_FLOAT_EQ(bar->alpha_factor_, 1.0f) << "hovered";
    root()->handle_mouse_move(200, 100);
    EXPECT_FLOAT_EQ(bar->alpha_factor_, 0.3f);
    root()->set_status_message("saved");
    EXPECT_EQ(bar->label_2_->get_label(), "saved");
}

TEST_F(widget_kinds_test, message_boxes_show_ok_without_captions_and_bind_buttons_to_their_entries)
{
    auto buttons_of = [](message_box& box)
    {
        std::vector<button*> found;
        for (item* it : box.get_items_of_type(item_type::button))
            found.push_back(static_cast<button*>(it));
        return found;
    };
    message_box plain("Note", "", 70, {0, 0}, false, message_box::button_entry(), nullptr);
    const std::vector<button*> ok = buttons_of(plain);
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0]->get_label(), "Ok");

    auto* box = new message_box("Choose", "", 71, {0, 0}, false, message_box::button_entry(),
                                message_box::button_entry("Two", 2, event(), -1), message_box::button_entry(),
                                message_box::button_entry("Four", 4, event(), -1), nullptr);
    root()->add_top_container(box);
    const std::vector<button*> two = buttons_of(*box);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->get_label(), "Two");
    EXPECT_EQ(two[1]->get_label(), "Four");
    mouse_event state;
    two[1]->click(state);
    root()->process_events();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].id, 71);
    EXPECT_EQ(received_[0].i, 4) << "bound to the fourth entry";
}

TEST_F(widget_kinds_test, widgets_and_gl_widgets_take_their_sizes_and_their_own_xml)
{
    widget bare("bare", 80, true, false, true, {0, 0});
    EXPECT_EQ(bare.get_min_size(), vector2i(0, 16));
    widget_gl gl_widget("view", 81, true, false, true, {0, 0});
    EXPECT_EQ(gl_widget.get_size(), vector2i(320, 240));
    EXPECT_EQ(gl_widget.content_size_, vector2i(320, 240));
    EXPECT_EQ(gl_widget.get_type(), item_type::widget_gl);

    widget source("source", 82, true, true, false, {0, 0});
    source.set_margin(7);
    std::ostringstream container_block;
    source.container::write(container_block);
    std::istringstream for_widget(container_block.str());
    widget reader("reader", 83, true, false, true, {0, 0});
    reader.read(for_widget);
    EXPECT_EQ(reader.margin_, 7) << "a bare container block is the widget's container part";
    EXPECT_EQ(reader.get_id(), 82);

    std::istringstream for_gl(container_block.str());
    gl_widget.read(for_gl);
    EXPECT_EQ(gl_widget.get_id(), 81) << "a widget_gl reads nothing of it";
    EXPECT_EQ(for_gl.tellg(), std::streampos(0));

    std::ostringstream gl_block;
    gl_widget.set_margin(3);
    gl_widget.write(gl_block);
    EXPECT_EQ(gl_block.str().rfind("<widget_gl>\n<container_widget> <container>\n", 0), 0u);
    widget_gl copy("copy", 84, true, true, false, {0, 0});
    std::istringstream gl_in(gl_block.str());
    copy.read(gl_in);
    EXPECT_EQ(copy.margin_, 3);
}

TEST_F(widget_kinds_test, disabled_pages_get_no_row_and_rows_carry_the_page_index)
{
    tab_widget* tabs = add_tabs(100, 3);
    tabs->get_tab_page(1)->set_enabled(false);
    tabs->update_size();
    const std::vector<list_item*> rows = tabs->tab_list_->get_list_items();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->custom_id_, 0);
    EXPECT_EQ(rows[1]->custom_id_, 2);
    EXPECT_EQ(rows[1]->get_string_id(), "2");
    EXPECT_EQ(tabs->tab_combo_->size(), 2);
    EXPECT_EQ(tabs->get_current_tab(), 0);

    const vector2i at = rows[1]->get_absolute_position() + vector2i(4, 4);
    click_at(at);
    EXPECT_EQ(tabs->get_current_tab(), 2);
    EXPECT_EQ(tabs->get_current_page(), tabs->get_tab_page(2));
    EXPECT_TRUE(tabs->get_tab_page(2)->visible_);
    EXPECT_FALSE(tabs->get_tab_page(0)->visible_);
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().type, item_type::tab_widget);
    EXPECT_EQ(received_.back().et, 13);
    EXPECT_EQ(received_.back().i, 2);
    EXPECT_EQ(received_.back().c_id, 103) << "the current page's id";

    // A right click keeps the current page, re-selects its row, and still tells.
    received_.clear();
    click_at(rows[0]->get_absolute_position() + vector2i(4, 4), 2);
    EXPECT_EQ(tabs->get_current_tab(), 2);
    EXPECT_EQ(tabs->tab_list_->current_index_, 1);
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().i, 2);
    EXPECT_EQ(received_.back().cs_id, "0");
}

TEST_F(widget_kinds_test, ten_tabs_in_400_pixels_scroll_by_the_tab_width_within_the_list)
{
    tab_widget* tabs = add_tabs(200, 10);
    tabs->set_fit_to_tabs(false);
    tabs->set_size(400, tabs->get_size().y());
    ASSERT_EQ(tabs->get_size().x(), 400);
    EXPECT_TRUE(tabs->scroll_left_button_->visible_);
    EXPECT_TRUE(tabs->scroll_right_button_->visible_);
    const int32_t holder = tabs->tab_list_holder_->get_size().x();
    EXPECT_EQ(holder, 400 - tabs->scroll_left_button_->get_size().x() -
                          tabs->scroll_right_button_->get_size().x() - tabs->tab_combo_->get_size().x());
    const int32_t list_width = tabs->tab_list_->get_size().x();
    ASSERT_GT(list_width, holder);
    event press;
    for (int k = 0; k < 5; ++k)
        tabs->on_scroll_right(press);
    EXPECT_EQ(tabs->tab_scroll_offset_, std::min(5 * 120, list_width - holder));
    EXPECT_EQ(tabs->tab_list_->position_.x(), -tabs->tab_scroll_offset_);
    tabs->tab_scroll_offset_ = 50;
    tabs->on_scroll_left(press);
    EXPECT_EQ(tabs->tab_scroll_offset_, 0);

    tabs->set_show_new_tab_button(true);
    tabs->on_new_tab_clicked(press);
    root()->process_events();
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().et, 0);
    EXPECT_EQ(received_.back().type, item_type::tab_widget);
    EXPECT_EQ(received_.back().id, 200);
}

TEST_F(widget_kinds_test, a_page_floats_by_its_row_pin_and_docks_back_by_its_window_pin)
{
    tab_widget* tabs = add_tabs(300, 3);
    widget* other = add_window(399, "other");
    other->set_position(500, 300);
    container* page = tabs->get_tab_page(1);

    event pin;
    pin.type = item_type::list;
    pin.et = 0;
    pin.c_id = 1;
    tabs->on_tab_list_event(pin);
    EXPECT_TRUE(tabs->is_tab_floating(1));
    EXPECT_EQ(page->parent_, nullptr);
    EXPECT_TRUE(page->has_bar_);
    EXPECT_FALSE(page->fixed_);
    EXPECT_TRUE(page->closable_);
    EXPECT_EQ(page->close_skin_type_, 13);
    EXPECT_EQ(page->get_string_id(), "1");
    EXPECT_EQ(root()->top_containers_.back(), page);
    EXPECT_EQ(tabs->tab_list_->find_item_by_custom_id(1)->side_icon_skin_type_, 102);
    root()->process_events();
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().et, 0);
    EXPECT_EQ(received_.back().i, 1);
    EXPECT_EQ(received_.back().c_id, 302);

    // The floating window's pin (its close button) docks it back.
    root()->set_foreground_container(other);
    received_.clear();
    page->set_position(300, 300);
    const int32_t pin_x = 300 + page->bar_size_.x() - 8;
    click_at({pin_x, 308});
    EXPECT_FALSE(tabs->is_tab_floating(1));
    EXPECT_EQ(page->parent_, tabs);
    EXPECT_EQ(tabs->get_current_tab(), 1);
    EXPECT_EQ(root()->top_containers_.back(), tabs);
    EXPECT_EQ(std::count(root()->top_containers_.begin(), root()->top_containers_.end(), page), 0);
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().et, 18);
    EXPECT_EQ(received_.back().i, 1);
    EXPECT_EQ(received_.back().cs_id, "1");
    EXPECT_EQ(received_.back().c_id, 302);
}

TEST_F(widget_kinds_test, tab_events_name_pages_by_index_and_bad_values_are_ignored)
{
    tab_widget* tabs = add_tabs(400, 3);
    event select;
    select.id = 12345;
    select.et = 13;
    select.i = 1;
    tabs->apply_event(select);
    EXPECT_EQ(tabs->get_current_tab(), 1) << "whatever the event's id";
    event rename;
    rename.et = 7;
    rename.i = 2;
    rename.s = "renamed";
    tabs->apply_event(rename);
    EXPECT_EQ(tabs->get_tab_page(2)->get_label(), "renamed");
    select.i = 7;
    tabs->apply_event(select);
    EXPECT_EQ(tabs->get_current_tab(), 1);

    // A floating page whose string id is not a number names no page.
    received_.clear();
    event closed;
    closed.et = 18;
    closed.s_id = "not a number";
    EXPECT_NO_THROW(tabs->on_floating_page_event(closed));
    root()->process_events();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].i, -1);
    EXPECT_EQ(received_[0].c_id, -1);

    // A move event without entries says -1.
    received_.clear();
    event moved;
    moved.et = 14;
    moved.ad = 3;
    tabs->on_tab_list_event(moved);
    root()->process_events();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].lv, (std::vector<int32_t>{-1}));
    EXPECT_EQ(received_[0].lvid, (std::vector<int32_t>{-1}));
    EXPECT_EQ(received_[0].ad, 3.0);
    moved.lv = {4, 5};
    moved.lvid = {7, 8};
    received_.clear();
    tabs->on_tab_list_event(moved);
    root()->process_events();
    EXPECT_EQ(received_[0].lv, (std::vector<int32_t>{5}));
    EXPECT_EQ(received_[0].lvid, (std::vector<int32_t>{7}));
}

TEST_F(widget_kinds_test, clearing_removes_floating_pages_from_the_root_and_deletes_every_page)
{
    tab_widget* tabs = add_tabs(500, 2);
    tabs->set_tab_floating(0, true);
    ASSERT_EQ(root()->top_containers_.size(), 2u);
    tabs->clear();
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{tabs}));
    EXPECT_EQ(tabs->get_tab_count(), 0);
    EXPECT_EQ(tabs->get_current_tab(), -1);
    EXPECT_TRUE(tabs->tab_list_->get_list_items().empty());
    EXPECT_EQ(root()->find_item_by_id(501, 0), nullptr);
}

TEST_F(widget_kinds_test, a_floating_page_outlives_its_tab_widget_and_forgets_it)
{
    tab_widget* tabs = add_tabs(550, 2);
    tabs->set_tab_floating(1, true);
    container* page = tabs->get_tab_page(1);
    root()->remove_top_container(tabs, true);
    ASSERT_EQ(root()->top_containers_, (std::vector<container*>{page}));
    EXPECT_EQ(static_cast<widget*>(page)->owner_, nullptr);
    page->set_position(100, 100);
    click_at({100 + page->bar_size_.x() - 8, 108});
    EXPECT_FALSE(page->visible_) << "its pin now only closes it";
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().et, 18);
    EXPECT_EQ(received_.back().id, 552);
}

TEST_F(widget_kinds_test, the_tab_widget_block_replaces_the_pages_and_selects_the_saved_tab)
{
    tab_widget* tabs = add_tabs(600, 3);
    tabs->set_current_tab(2);
    std::ostringstream os;
    tabs->write(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<tab_widget>\n<container_widget> <container>\n", 0), 0u);
    EXPECT_NE(
        text.find("</container>\n </container_widget> <current_tab_id> 2 </current_tab_id> </tab_widget>\n"),
        std::string::npos);

    tab_widget* copy = add_tabs(700, 1);
    std::istringstream is(text);
    copy->read(is);
    EXPECT_EQ(copy->get_tab_count(), 3);
    EXPECT_EQ(copy->get_current_tab(), 2);
    EXPECT_EQ(copy->get_tab_page(2)->get_label(), "page 2");
    EXPECT_EQ(root()->find_item_by_id(701, 0), nullptr) << "the old page was removed";
    std::ostringstream again;
    copy->write(again);
    EXPECT_EQ(again.str(), text);

    std::istringstream other("<widget> </widget>");
    copy->read(other);
    EXPECT_EQ(copy->get_tab_count(), 3);
    EXPECT_EQ(other.tellg(), std::streampos(0));
}

TEST_F(widget_kinds_test, a_custom_item_takes_the_mouse_only_through_its_callback)
{
    auto* window = add_window(800);
    window->set_position(0, 0);
    auto* custom = new custom_item("custom", 801);
    window->add_item(custom);
    custom->set_position(10, 10);
    EXPECT_FALSE(root()->handle_mouse_button(15, 15, 0, 0));
    root()->handle_mouse_button(15, 15, 0, 1);
    int entered = 0;
    int left = 0;
    custom->mouse_callback_ = [](const mouse_event& state, custom_item&) { return state.type == 0; };
    custom->set_enter_callback([&](const vector2i&, custom_item&) { ++entered; });
    custom->set_leave_callback([&] { ++left; });
    EXPECT_TRUE(root()->handle_mouse_button(15, 15, 0, 0));
    root()->handle_mouse_button(15, 15, 0, 1);
    root()->handle_mouse_move(16, 16);
    root()->handle_mouse_move(300, 300);
    EXPECT_EQ(entered, 2) << "the release's hover refresh and the move";
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(custom->is_hovered());
}

// GL: the picture of a widget_gl and the tab widget's pictures.
class widget_pictures_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        root()->init_ui_programs();
    }
    void TearDown() override
    {
        tear_down_ui();
        gl::test::gpu_fixture::TearDown();
    }
};

TEST_F(widget_pictures_test, begin_render_flips_the_projection_on_request_and_the_picture_is_drawn)
{
    widget_gl view("view", 1, true, false, true, {0, 0});
    view.set_size(32, 16);
    for (const bool flip : {true, false})
    {
        view.begin_render(flip, GL_RGBA8);
        double projection[16] = {};
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        EXPECT_EQ(projection[5] < 0.0, flip) << "y grows downwards when flipped";
        gl::test::clear_to(0.0f, 1.0f, 0.0f, 1.0f);
        view.end_render();
    }
    EXPECT_EQ(view.picture_->get_width(), 32);
    EXPECT_EQ(view.picture_->get_height(), 16);
    gl::test::clear_to(0.0f, 0.0f, 0.0f, 1.0f);
    root()->screen_width_ = target_width;
    root()->screen_height_ = target_height;
    root()->push_ui_projection(target_width, target_height, false);
    root()->set_drawing_mode(2);
    view.draw_frame({0, 0}, 1.0);
    root()->release_program();
    gl::pop_projection_and_modelview();
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(10, target_height - 5), {0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(widget_pictures_test, the_tab_widget_writes_one_picture_per_page_and_keeps_its_current_page)
{
    const fs::path directory = fs::temp_directory_path() / ("velkran_tabs_" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    root()->screen_width_ = 400;
    root()->screen_height_ = 300;
    auto* tabs = new tab_widget("my tabs", 10, true, true, false, {0, 0}, false);
    root()->add_top_container(tabs);
    for (int k = 0; k < 2; ++k)
    {
        auto* page = new widget("p" + std::to_string(k), 11 + k, true, true, false, {0, 0});
        page->set_size(100, 50);
        tabs->add_tab(page);
    }
    tabs->set_current_tab(1);
    root()->set_drawing_mode(2);
    tabs->save_snapshot((directory / "shot").string());
    root()->release_program();
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().extension() == ".png")
            ++pictures;
    EXPECT_EQ(pictures, 2);
    EXPECT_TRUE(fs::exists(directory / "shot_my_tabs_p0_my_tabs.png"));
    EXPECT_EQ(tabs->get_current_tab(), 1);
    fs::remove_all(directory);
}

} // namespace
} // namespace krel::kglui::test
