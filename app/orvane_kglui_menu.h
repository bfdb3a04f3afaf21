#pragma once

#include <cstdint>

namespace krel
{
class orvane_model;
}

namespace velkran
{
// The product's menus: the root's menu bar with its "View" menu, the status
// bar, the log window and the advanced options. The other menus join with the
// subsystems they command.
class orvane_kglui_menu
{
  public:
    static constexpr int32_t menu_bar_id = 130000000;
    static constexpr int32_t view_menu_id = 130004000;
    static constexpr int32_t workspaces_menu_id = 130005000;
    static constexpr int32_t save_menu_id = 130005005;
    static constexpr int32_t status_bar_id = 130000001;
    static constexpr int32_t logs_id = 120237000;
    static constexpr int32_t advanced_options_base_id = 120215000;

    void set_model(krel::orvane_model* model) { orvane_model_ = model; }
    void build();
    void build_second_stage() {}
    void refresh(int32_t id);
    void refresh_all();

  private:
    krel::orvane_model* orvane_model_ = nullptr;
};
} // namespace velkran
