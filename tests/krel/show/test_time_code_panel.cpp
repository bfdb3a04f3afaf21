// The "Time Code" panel: its window and shortcuts, the events that edit the
// sources, the refresh of its widgets, and the preview picture read back
// from GL.
#include "krel/audio/audio_device_manager.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/widget_gl.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/time.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/log_capture.h"

#include <GL/glew.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace krel::show
{
namespace
{

constexpr int32_t base = 20000000;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

template <typename T> T* item(time_code_interface& codes, int32_t offset, int32_t type)
{
    return dynamic_cast<T*>(codes.get_window()->find_item(base + offset, type));
}

// An event of the panel naming the source by its string id, as the panel's
// widgets send them.
kglui::event source_event(int32_t offset, int32_t source)
{
    // Without a value of its own, as the combos send theirs (in `i`).
    kglui::event e;
    e.id = base + offset;
    e.s_id = std::to_string(source);
    return e;
}

class time_code_panel_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
        codes_ = std::make_unique<time_code_interface>();
        codes_->set_owner(&settings_);
    }
    void TearDown() override
    {
        codes_.reset();
        audio::audio_device_manager::instance()->set_devices({});
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    // The panel built and shown, with its first source made by the refresh.
    void open_panel()
    {
        codes_->create_panel(base);
        codes_->get_window()->set_visible(true);
        codes_->update_panel();
    }
    type::time_code_data& list() { return *settings_.get_time_code_data(); }
    type::time_code_parameters& selected() { return *list().find_parameter(codes_->get_selected_id()); }
    std::vector<std::string> list_rows()
    {
        std::vector<std::string> rows;
        for (kglui::list_item* row : item<kglui::list>(*codes_, 88, kglui::item_type::list)->get_list_items())
            rows.push_back(row->get_label() + "#" + std::to_string(row->custom_id_));
        return rows;
    }

    timing::manual_clock clock_{1'000'000};
    show_data settings_;
    std::unique_ptr<time_code_interface> codes_;
};

TEST_F(time_code_panel_test, the_window_is_built_once_hidden_with_its_items_and_shortcuts)
{
    EXPECT_EQ(codes_->get_base_id(), -999999999);
    codes_->kglui_callback(kglui::event(0, base + 87)); // no panel yet: nothing
    EXPECT_EQ(list().size(), 0u);

    codes_->create_panel(base);
    kglui::widget* window = codes_->get_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_label(), "Time Code");
    EXPECT_EQ(window->get_id(), base + 70);
    EXPECT_EQ(window->get_size(), kglui::vector2i(400, 400));
    EXPECT_FALSE(window->is_visible());
    EXPECT_EQ(root()->get_top_container_by_id(base + 70, kglui::item_type::widget), window);
    codes_->create_panel(base);
    EXPECT_EQ(root()->get_top_container_by_id(base + 70, kglui::item_type::widget), window);

    const struct
    {
        int32_t offset, type;
    } items[] = {{71, kglui::item_type::widget_gl}, {87, kglui::item_type::button}, {88, kglui::item_type::list},
                 {85, kglui::item_type::label},     {86, kglui::item_type::toggle}, {89, kglui::item_type::combo},
                 {90, kglui::item_type::toggle},    {91, kglui::item_type::toggle}, {92, kglui::item_type::label},
                 {72, kglui::item_type::toggle},    {73, kglui::item_type::toggle}, {76, kglui::item_type::toggle},
                 {74, kglui::item_type::widget},    {75, kglui::item_type::combo},  {83, kglui::item_type::combo},
                 {84, kglui::item_type::slider},    {78, kglui::item_type::label},  {94, kglui::item_type::slider},
                 {79, kglui::item_type::widget},    {80, kglui::item_type::combo}};
    for (const auto& expected : items)
        EXPECT_NE(window->find_item(base + expected.offset, expected.type), nullptr) << expected.offset;
    EXPECT_EQ(item<kglui::label>(*codes_, 92, kglui::item_type::label)->get_label(), "00:00:00:00");
    auto* fps = item<kglui::combo>(*codes_, 89, kglui::item_type::combo);
    ASSERT_EQ(fps->size(), 8);
    EXPECT_EQ(fps->get_entry(fps->get_selected_index())->name, "29.97");
    auto* samples = item<kglui::slider>(*codes_, 84, kglui::item_type::slider);
    EXPECT_EQ(samples->min_value_, 32.0);
    EXPECT_EQ(samples->max_value_, 48000.0);
    EXPECT_EQ(samples->value_, 4096.0);

    std::vector<std::string> keys;
    for (const kglui::key_entry& key : root()->item_keys_[base + 70])
        keys.push_back(std::to_string(key.key) + (key.ctrl ? "+ctrl " : " ") + std::to_string(key.event_id - base) +
                       " " + key.name + "/" + key.category);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"107+ctrl 87 Create a New Time Code/Time Code",
                                              "187+ctrl 87 Create a New Time Code/Time Code",
                                              "86 93 Toggle View/Time Code"}));
}

TEST_F(time_code_panel_test, events_edit_the_source_they_name_and_the_panel_shows_it)
{
    open_panel();
    ASSERT_EQ(list().size(), 1u) << "an empty list gets a source when shown";
    const int32_t id = codes_->get_selected_id();
    EXPECT_EQ(item<kglui::label>(*codes_, 85, kglui::item_type::label)->get_label(), "Time Code 1");

    auto send = [&](int32_t offset, auto fill)
    {
        kglui::event e = source_event(offset, id);
        fill(e);
        codes_->kglui_callback(e);
    };
    auto none = [](kglui::event&) {};
    send(73, none);
    EXPECT_EQ(selected().mode, 1u);
    send(76, none);
    EXPECT_EQ(selected().mode, 2u);
    send(72, none);
    EXPECT_EQ(selected().mode, 0u);
    send(91, none);
    EXPECT_EQ(selected().offset_op, 1u);
    EXPECT_TRUE(item<kglui::toggle>(*codes_, 91, kglui::item_type::toggle)->value_);
    EXPECT_FALSE(item<kglui::toggle>(*codes_, 90, kglui::item_type::toggle)->value_);
    send(90, none);
    EXPECT_EQ(selected().offset_op, 0u);

    send(86, [](kglui::event& e) { e.v_type = kglui::value_bool; e.b = false; });
    EXPECT_FALSE(selected().enable);
    EXPECT_FALSE(item<kglui::toggle>(*codes_, 86, kglui::item_type::toggle)->value_);
    send(89, [](kglui::event& e) { e.i = 25000; });
    EXPECT_EQ(selected().fps, 25000);
    send(89, [](kglui::event& e) { e.i = 12345; }); // not a rate of the table
    EXPECT_EQ(selected().fps, 25000);
    auto* fps = item<kglui::combo>(*codes_, 89, kglui::item_type::combo);
    EXPECT_EQ(fps->get_entry(fps->get_selected_index())->name, "25");

    // Samples stay inside the slider's range; a number that is not finite
    // is dropped.
    const std::pair<double, int32_t> sample_cases[] = {
        {1000.0, 1000}, {5.0, 32}, {1e12, 48000}, {std::numeric_limits<double>::quiet_NaN(), 48000}};
    for (const auto& [value, expected] : sample_cases)
    {
        const double sent = value;
        send(84, [sent](kglui::event& e) { e.v_type = kglui::value_double; e.d = sent; });
        EXPECT_EQ(selected().samples, expected) << sent;
    }
    send(80, [](kglui::event& e) { e.i = 2; });
    EXPECT_EQ(selected().midi, 2);

    send(92, [](kglui::event& e) { e.s = "01:00:00:00"; });
    EXPECT_EQ(selected().offset, 3'600'000);
    EXPECT_EQ(item<kglui::label>(*codes_, 92, kglui::item_type::label)->get_label(), "01:00:00:00");
    send(92, [](kglui::event& e) { e.s = ""; }); // does not parse
    EXPECT_EQ(selected().offset, 3'600'000);

    // Events naming no source, or no number, change nothing.
    for (const char* text : {"", "x", "99", "1x"})
    {
        kglui::event e = source_event(73, 0);
        e.s_id = text;
        codes_->kglui_callback(e);
        EXPECT_EQ(selected().mode, 0u) << text;
    }
}

TEST_F(time_code_panel_test, the_list_adds_selects_renames_and_removes_without_reusing_ids)
{
    open_panel();
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"Time Code 1#1"}));
    codes_->kglui_callback(kglui::event(2, base + 87));
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"Time Code 1#1", "Time Code 2#2"}));
    EXPECT_EQ(codes_->get_selected_id(), 2);
    EXPECT_EQ(item<kglui::list>(*codes_, 88, kglui::item_type::list)->get_selected_item()->custom_id_, 2);

    auto list_event = [&](int32_t kind, int32_t source, const std::string& text = "")
    {
        kglui::event e(kglui::item_type::list, base + 88);
        e.et = kind;
        e.c_id = source;
        e.s = text;
        codes_->kglui_callback(e);
    };
    list_event(13, 1);
    EXPECT_EQ(codes_->get_selected_id(), 1);
    EXPECT_EQ(item<kglui::label>(*codes_, 85, kglui::item_type::label)->get_label(), "Time Code 1");
    list_event(7, 1, "Stage Left");
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"Stage Left#1", "Time Code 2#2"}));
    EXPECT_EQ(item<kglui::label>(*codes_, 85, kglui::item_type::label)->get_label(), "Stage Left");

    list_event(0, 1);
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"Time Code 2#2"}));
    EXPECT_EQ(codes_->get_selected_id(), 2);
    EXPECT_FALSE(codes_->has_decoder(1));
    // Removing the last one makes a new one with the next id.
    list_event(0, 2);
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"Time Code 3#3"}));
    EXPECT_EQ(codes_->get_selected_id(), 3);
    EXPECT_TRUE(codes_->has_decoder(3));

    // Toggle View shows the preview alone, and back.
    codes_->kglui_callback(kglui::event(2, base + 93));
    EXPECT_EQ(codes_->get_view(), 1);
    EXPECT_TRUE(codes_->get_window()->find_item(base + 71, kglui::item_type::widget_gl)->is_visible());
    EXPECT_FALSE(codes_->get_window()->find_item(base + 88, kglui::item_type::list)->is_visible());
    codes_->kglui_callback(kglui::event(2, base + 93));
    EXPECT_EQ(codes_->get_view(), 0);
    EXPECT_TRUE(codes_->get_window()->find_item(base + 88, kglui::item_type::list)->is_visible());
}

TEST_F(time_code_panel_test, devices_channels_midi_inputs_and_the_level_meter_are_shown)
{
    audio::audio_device_info line{"Line In", "Realtek", false, 48000, 512, 2};
    audio::audio_device_info master{"Desk", "Master Volume", false, 48000, 512, 4};
    audio::audio_device_manager::instance()->set_devices({line, master});
    time_code_interface::inputs in;
    in.midi_inputs = [] { return std::vector<std::string>{"Port A", "Port B"}; };
    codes_->set_inputs(in);
    settings_.time_code_sync_min_audio_level = 0.1;
    open_panel();
    selected().device = 1;
    selected().channel = 3;
    selected().midi = 1;

    const struct
    {
        double level;
        const char* tip;
        kglui::color shade;
    } levels[] = {{0.05, "LTC audio level too low / below threshold", {1, 0, 0, 1}},
                  {0.1, "LTC audio level too low / below threshold", {1, 0, 0, 1}},
                  {0.5, "", {0.2, 1, 0.2, 1}},
                  {0.8, "", {0.2, 1, 0.2, 1}},
                  {0.9, "LTC audio level too loud", {1, 0.5, 0.2, 1}}};
    for (const auto& c : levels)
    {
        selected().level = c.level;
        codes_->update_panel();
        auto* meter = item<kglui::slider>(*codes_, 94, kglui::item_type::slider);
        EXPECT_EQ(meter->tooltip_, c.tip) << c.level;
        EXPECT_EQ(meter->color_, c.shade) << c.level;
        EXPECT_DOUBLE_EQ(meter->value_, c.level);
    }

    auto names = [&](int32_t offset)
    {
        auto* box = item<kglui::combo>(*codes_, offset, kglui::item_type::combo);
        std::vector<std::string> out;
        for (int32_t k = 0; k < box->size(); ++k)
            out.push_back(box->get_entry(k)->name + "#" + std::to_string(box->get_entry(k)->id));
        out.push_back("selected " + std::to_string(box->get_selected_index()));
        return out;
    };
    EXPECT_EQ(names(75), (std::vector<std::string>{"1- Line In - Realtek#0", "2- Desk#1", "selected 1"}));
    EXPECT_EQ(names(83),
              (std::vector<std::string>{"Channel 1#0", "Channel 2#1", "Channel 3#2", "Channel 4#3", "selected 3"}));
    EXPECT_EQ(names(80), (std::vector<std::string>{"1- Port A#0", "2- Port B#1", "selected 1"}));
    // The Linear group is live in mode 0, the Midi group in mode 1.
    EXPECT_TRUE(codes_->get_window()->find_item(base + 74, kglui::item_type::widget)->is_enabled());
    EXPECT_FALSE(codes_->get_window()->find_item(base + 79, kglui::item_type::widget)->is_enabled());
    codes_->kglui_callback(source_event(73, codes_->get_selected_id()));
    EXPECT_FALSE(codes_->get_window()->find_item(base + 74, kglui::item_type::widget)->is_enabled());
    EXPECT_TRUE(codes_->get_window()->find_item(base + 79, kglui::item_type::widget)->is_enabled());
}

TEST(time_code_rate_labels, every_rate_of_the_table_and_invalid_for_the_rest)
{
    const std::pair<int32_t, const char*> cases[] = {
        {23976, "23.976"}, {24000, "24"}, {25000, "25"},   {29970, "29.97"},  {30000, "30"},    {50000, "50"},
        {59940, "59.94"},  {60000, "60"}, {120000, "120"}, {0, "Invalid"},    {-1, "Invalid"}, {29971, "Invalid"}};
    for (const auto& [rate, label] : cases)
        EXPECT_EQ(time_code_interface::frame_rate_label(rate), label) << rate;
}

// The preview drawn with llvmpipe and read back from its texture.
class time_code_preview_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
        codes_ = std::make_unique<time_code_interface>();
        codes_->set_owner(&settings_);
    }
    void TearDown() override
    {
        codes_.reset();
        font_manager::destroy_instance();
        timing::set_clock_source(nullptr);
        gpu_fixture::TearDown();
    }

    // The preview's pixels, RGB, bottom row first.
    std::vector<uint8_t> preview_pixels()
    {
        const gl::texture_rectangle* picture = codes_->get_preview_texture();
        EXPECT_NE(picture, nullptr);
        std::vector<uint8_t> pixels(size_t(time_code_interface::preview_width) *
                                    time_code_interface::preview_height * 3);
        glBindTexture(GL_TEXTURE_RECTANGLE, picture->get_id());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        return pixels;
    }
    struct ink
    {
        std::array<int, 3> brightest{0, 0, 0};
        int left = 10000, right = -1, lit = 0;
    };
    // The brightest value of each channel and the columns the text covers.
    static ink measure(const std::vector<uint8_t>& pixels)
    {
        ink found;
        for (int y = 0; y < time_code_interface::preview_height; ++y)
            for (int x = 0; x < time_code_interface::preview_width; ++x)
            {
                const uint8_t* p = &pixels[(size_t(y) * time_code_interface::preview_width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    found.brightest[size_t(c)] = std::max(found.brightest[size_t(c)], int(p[c]));
                if (p[0] + p[1] + p[2] > 60)
                {
                    ++found.lit;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                }
            }
        return found;
    }

    timing::manual_clock clock_{1'000'000};
    show_data settings_;
    std::unique_ptr<time_code_interface> codes_;
};

TEST_F(time_code_preview_test, the_reading_is_drawn_centred_in_the_colour_of_its_state)
{
    codes_->create_panel(base);
    // Nothing selected: the zero code in white.
    codes_->draw_preview();
    const ink idle = measure(preview_pixels());
    EXPECT_GT(idle.lit, 100);
    EXPECT_EQ(idle.brightest, (std::array<int, 3>{255, 255, 255}));
    EXPECT_NEAR((idle.left + idle.right) / 2.0, 165.0, 3.0) << "centred";
    auto* image = dynamic_cast<kglui::widget_gl*>(
        codes_->get_window()->find_item(base + 71, kglui::item_type::widget_gl));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->picture_->get_id(), codes_->get_preview_texture()->get_id());

    type::time_code_parameters* record = codes_->add_time_code_parameters();
    ASSERT_NE(record, nullptr);
    record->timecode = 10203004;
    codes_->set_active(true);
    record->active = true;

    GLint viewport_before[4];
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    const struct
    {
        bool active, enable;
        int64_t read_ago_ms;
        std::array<int, 3> brightest;
    } cases[] = {
        {true, true, 100, {255, 0, 0}},      // read by the chase just now: red
        {true, true, 201, {255, 255, 255}},  // not lately: white
        {false, true, 0, {128, 128, 128}},   // inactive: half grey at half alpha
        {true, false, 0, {128, 128, 128}},   // disabled: the same
    };
    for (const auto& c : cases)
    {
        record->active = c.active;
        record->enable = c.enable;
        record->last_read_ms = timing::get_time_ms() - c.read_ago_ms;
        codes_->draw_preview();
        const ink shown = measure(preview_pixels());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shown.brightest[size_t(k)], c.brightest[size_t(k)] / (c.active && c.enable ? 1 : 2), 3)
                << c.active << c.enable << c.read_ago_ms << " channel " << k;
        EXPECT_NEAR((shown.left + shown.right) / 2.0, 165.0, 3.0);
    }
    // The GL state the drawing found is the state it leaves.
    GLint viewport_after[4];
    glGetIntegerv(GL_VIEWPORT, viewport_after);
    EXPECT_TRUE(std::equal(viewport_before, viewport_before + 4, viewport_after));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace krel::show
