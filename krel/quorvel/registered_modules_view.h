#pragma once

#include "krel/gl/ui/kglui/event.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace krel::quorvel
{

class module_api_connector;
class module_server;

// The "Quorvel" panel: a toggle per connector, "Disable All" and the traffic
// log. Its events (ids base .. base + 9999) come here from the dispatcher.
class registered_modules_view
{
  public:
    static constexpr int32_t enable_offset = 1;
    static constexpr int32_t logs_offset = 2;
    static constexpr int32_t logs_menu_offset = 3;
    static constexpr int32_t modules_offset = 4;
    static constexpr int32_t status_offset = 5;
    static constexpr int32_t disable_all_offset = 6;
    static constexpr int32_t id_range = 10000;

    registered_modules_view(std::map<std::string, std::unique_ptr<module_api_connector>>& connectors,
                            module_server& server)
        : connectors_(connectors), server_(server)
    {
    }

    // Stores the base id; the widgets follow once the toolkit is up.
    void build(int32_t base_id);
    void refresh();
    // True when the event was the panel's.
    bool handle_event(const kglui::event& e);
    bool is_in_front() const;
    bool is_visible() const;
    void set_visible(bool on);
    int32_t get_base_id() const { return base_id_; }

  private:
    int32_t base_id_ = -1;
    std::map<std::string, std::unique_ptr<module_api_connector>>& connectors_;
    module_server& server_;
};

} // namespace krel::quorvel
