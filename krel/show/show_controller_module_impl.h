#pragma once

#include <cstdint>
#include <functional>

namespace krel::show
{

class show_data;

namespace type
{

// A module's request to the show root: what it asks (kind), which modules
// ask (bit n for the module of type id n) and a kind-specific record.
struct show_update_event
{
    int32_t kind = 0;
    uint32_t source = 0;
    void* payload = nullptr;
};

} // namespace type

// Module type ids; each is also the module's bit in event sources and in
// the show root's pending refreshes.
enum show_module_type : int32_t
{
    module_rendering_interface = 0,
    module_time_line = 1,
    module_layer_interface = 2,
    module_media_file_interface = 3,
    module_time_code_interface = 4,
    module_keyframe_editor = 5,
    module_preview_window_manager = 7,
    module_clip_creator = 10,
};

// The base of the show's editor modules: an owner (the show data) and the
// one callback through which a module asks the show root to act.
class show_controller_module
{
  public:
    using update_callback = std::function<void(type::show_update_event&)>;

    show_controller_module() = default;
    virtual ~show_controller_module() = default;
    show_controller_module(const show_controller_module&) = delete;
    show_controller_module& operator=(const show_controller_module&) = delete;

    virtual int32_t get_type_id() const = 0;
    virtual void set_owner(show_data* owner) { owner_ = owner; }
    show_data* get_owner() const { return owner_; }

    void set_update_callback(update_callback callback) { update_callback_func_ = std::move(callback); }
    // Hands the event to the callback; an empty callback is reported and the
    // request dropped.
    void call_update_callback(type::show_update_event& event);
    // An event of the kind from this module alone, without payload.
    void call_update_callback(int32_t kind);

  protected:
    show_data* owner_ = nullptr;
    update_callback update_callback_func_;
};

} // namespace krel::show
