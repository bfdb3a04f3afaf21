#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/log_stream.h"
#include "krel/media/media_system.h"
#include "krel/sg/led/led_processor_ui.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/threading/main_thread_dispatcher.h"

#include <algorithm>

namespace krel::sg
{

namespace
{

constexpr int32_t window_item_type = 9;
constexpr int32_t led_body_offset = 401;
constexpr int32_t led_media_text_offset = 402;
constexpr int32_t led_selector_offset = 403;

kglui::item* find_window(int32_t id)
{
    if (id < 0 || !kglui::kglui_interface::has_instance())
        return nullptr;
    return kglui::kglui_interface::instance()->find_item_by_id(id, window_item_type);
}

} // namespace

sg_ui::sg_ui(scene_graph& sg) : sg_(sg) {}

sg_ui::~sg_ui()
{
    media_text_token_.reset();
    *alive_ = false;
}

void sg_ui::set_media_system(media::media_system& system)
{
    media_system_ = &system;
    std::weak_ptr<bool> alive = alive_;
    media_text_token_ = system.get_library().media_change_started.connect(
        [this, alive](const std::string& text)
        {
            // The library raises its texts from its task threads; the panel
            // belongs to the main thread, so the text waits for it there.
            const auto show = [this, alive, text]
            {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living)
                    show_media_text(text);
            };
            threading::main_thread_dispatcher::instance().invoke(show);
        });
}

void sg_ui::show_media_text(const std::string& text)
{
    if (!led_editor_)
        return;
    led_processor_ui& led = *led_editor_;
    led.update_panel();
    if (led.id_base_ == kglui::invalid_id || !kglui::kglui_interface::has_instance())
        return;
    auto* body = dynamic_cast<kglui::container*>(
        kglui::kglui_interface::instance()->find_item_by_id(led.id_base_ + led_body_offset, window_item_type));
    if (!body)
        return;
    const int32_t text_id = led.id_base_ + led_media_text_offset;
    if (auto* shown = dynamic_cast<kglui::label*>(body->find_item(text_id, kglui::item_type::label)))
        shown->set_text(text);
    kglui::event text_event(kglui::item_type::label, text_id);
    text_event.s = text;
    led.on_event(text_event);

    const int32_t selector_id = led.id_base_ + led_selector_offset;
    if (auto* selector = dynamic_cast<kglui::combo*>(body->find_item(selector_id, kglui::item_type::combo)))
        selector->set_selected_index(0);
    kglui::event selector_event(kglui::item_type::combo, selector_id, int32_t(0));
    led.on_event(selector_event);
}

void sg_ui::add_pending_primitives()
{
    std::vector<std::string> names;
    names.swap(pending_names_);
    for (const std::string& name : names)
    {
        if (name == "Automation")
        {
            const std::vector<primitive*>& all = sg_.get_all_primitives();
            if (std::any_of(all.begin(), all.end(),
                            [](const primitive* p) { return p->get_type() == primitive_type_automation; }))
            {
                log_stream::warning() << "You can only have one instance of an Automation object.";
                continue;
            }
        }
        else if (name == "Measurement")
            continue;
        primitive* made = sg_.import_blend_file(name, nullptr);
        if (!made)
            continue;
        selected_id_ = made->id_ >= 0 && sg_.get_root().get_primitive_by_id(made->id_) ? made->id_ : -1;
        property_panel_id_ = selected_id_;
    }
}

bool sg_ui::is_window_visible() const
{
    const kglui::item* window = find_window(window_id_);
    return window && window->is_visible();
}

bool sg_ui::is_window_on_top() const
{
    const kglui::item* window = find_window(window_id_);
    return window && window == kglui::kglui_interface::instance()->get_top_container();
}

void sg_ui::set_window_visible(bool visible)
{
    if (kglui::item* window = find_window(window_id_))
        window->set_visible(visible);
}

} // namespace krel::sg
