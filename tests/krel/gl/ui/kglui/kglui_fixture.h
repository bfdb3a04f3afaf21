#pragma once

// A fresh toolkit root for every test, an injected millisecond clock, the
// real undo manager emptied, the modifier keys released and the "Dev Mode
// Debug" toggle off.

#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/clock.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::kglui::test
{

inline constexpr int32_t dev_mode_debug = 44;

// Each test starts its clock a long way after the previous one, so the
// run-wide time stamps of rate-limited reports never suppress a first report.
inline int64_t next_clock_start()
{
    static int64_t start = 50'000'000;
    start += 10'000'000;
    return start;
}

// The per-test state of the toolkit, for fixtures of any base.
class ui_environment
{
  protected:
    void set_up_ui()
    {
        clock_ = std::make_unique<timing::manual_clock>(next_clock_start());
        timing::set_clock_source(clock_.get());
        kglui_interface::destroy_instance();
        undo_manager::instance()->clear();
        undo_manager::instance()->is_enable_ = true;
        config_singleton::instance()->set_toggle(dev_mode_debug, false);
        system::set_modifier_keys(false, false, false);
    }

    void tear_down_ui()
    {
        kglui_interface::destroy_instance();
        undo_manager::instance()->clear();
        config_singleton::instance()->set_toggle(dev_mode_debug, false);
        system::set_modifier_keys(false, false, false);
        timing::set_clock_source(nullptr);
    }

    kglui_interface* root() { return kglui_interface::instance(); }
    font_manager* fonts() { return font_manager::instance(); }
    int32_t text_width(const std::string& text)
    {
        return fonts()->get_text_width(text, root()->default_font_);
    }
    int32_t line_height() { return fonts()->get_line_height(root()->default_font_); }

    // A visible widget without title bar, added to the top containers.
    widget* add_window(int32_t id, const std::string& name = "window", const vector2i& position = {0, 0})
    {
        auto* w = new widget(name, id, true, false, false, position);
        root()->add_top_container(w);
        return w;
    }

    // Every event the application receives, in order.
    void record_application_events()
    {
        root()->set_event_handler([this](event& e) { received_.push_back(e); });
    }

    std::vector<int32_t> received_kinds() const
    {
        std::vector<int32_t> kinds;
        for (const event& e : received_)
            kinds.push_back(e.et);
        return kinds;
    }

    std::unique_ptr<timing::manual_clock> clock_;
    std::vector<event> received_;
};

class ui_fixture : public krel::test::log_capture, public ui_environment
{
  protected:
    void SetUp() override
    {
        krel::test::log_capture::SetUp();
        set_up_ui();
    }

    void TearDown() override
    {
        tear_down_ui();
        krel::test::log_capture::TearDown();
    }

    int count_logged(const std::string& text) const
    {
        int count = 0;
        for (const auto& m : messages())
            if (m.message.find(text) != std::string::npos)
                ++count;
        return count;
    }
};

// The smallest concrete item, for the item's own behaviour.
class plain_item : public item
{
  public:
    plain_item(const std::string& name, int32_t id) : item(name, id) {}
    int32_t get_type() const override { return item_type::button; }
};

} // namespace krel::kglui::test
