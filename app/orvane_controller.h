#pragma once

#include "app/orvane_kglui_menu.h"
#include "krel/gl/ui/kglui/item.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krel
{
class orvane_model;
namespace kglui
{
class event;
struct mouse_data;
} // namespace kglui
} // namespace krel

namespace velkran
{
// Virtual-key codes the controller reads the state of.
namespace vk_state
{
constexpr int32_t control = 0x11;
constexpr int32_t left_shift = 0xA0;
constexpr int32_t left_alt = 0xA4;
} // namespace vk_state

// The input side of the application: the global shortcuts, the lock and sleep
// keys, the routing of keys and mouse to the toolkit root and the keyboard
// mapping, the application's event, mouse and value handlers, the UI id bases
// and the product menus.
class orvane_controller
{
  public:
    orvane_controller();
    ~orvane_controller();
    orvane_controller(const orvane_controller&) = delete;
    orvane_controller& operator=(const orvane_controller&) = delete;

    void set_model(krel::orvane_model* model);
    krel::orvane_model* get_model() const { return orvane_model_; }
    void init();
    void set_ui_enabled(bool enabled);
    bool is_ui_enabled() const { return ui_enabled_; }

    void on_key(uint32_t message, int32_t key);
    void on_mouse(uint32_t message, uint64_t wparam, int64_t lparam, int32_t client_width,
                  int32_t client_height, int32_t window_left, int32_t window_top);
    void refresh(int32_t id);
    void refresh_all();
    void save_workspace(int32_t slot);
    std::string get_ui_state(const std::vector<int32_t>& ids);
    void update() {}
    void handle_event(krel::kglui::event& e);
    void handle_mouse_data(const krel::kglui::mouse_data& data);

    // The 60 global shortcuts, in registration order.
    static std::vector<krel::kglui::key_entry> get_shortcut_table();
    // Where the model export writes a model's mesh: the models folder and the
    // last component of the model's name; empty for a name that is no file
    // name (empty, "." or "..").
    static std::string make_model_export_path(const std::string& models_directory,
                                              const std::string& model_name);

    // Whether a key is down (Ctrl, left Alt, left Shift); from SDL unless a
    // test gives its own.
    void set_key_state_reader(std::function<bool(int32_t)> reader) { key_down_ = std::move(reader); }

    orvane_kglui_menu menus_;

  private:
    bool key_down(int32_t key) const;

    krel::orvane_model* orvane_model_ = nullptr;
    bool ui_enabled_ = true;
    int32_t model_export_id_ = 0;
    std::string models_directory_;
    std::function<bool(int32_t)> key_down_;
};
} // namespace velkran
