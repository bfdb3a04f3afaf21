#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
} // namespace krel::kglui

namespace krel
{
// The one operation that runs every UI action, whatever its source: entry and
// normalisation, the routed id ranges (tested in their order before the exact
// ids), the show follow-ups and the common end (custom panels, forwarding to
// the peers, remote refresh, the undo flag restored). Owners that are not
// built yet are seams that record the event.
class action_dispatcher
{
  public:
    static constexpr int32_t peer_event_offset = 1000000000;

    // Where an event entered. Only the server-exchange receiver may hand over
    // a peer's event (an id above the offset).
    enum class origin
    {
        local,
        server_exchange
    };

    using handler = std::function<void(kglui::event&)>;

    // A dragged item let go over a UI item of the controller.
    struct drop_record
    {
        int32_t target_id = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t kind = 0;
        bool flag = false;
    };

    // The parts of the model and of other subsystems the frame calls.
    struct seams
    {
        // The UI root's item echo; `record_undo` asks for the kglui_action.
        std::function<void(kglui::event&, bool record_undo)> item_echo;
        std::function<void(const kglui::event&)> record_cue;
        std::function<void(const kglui::event&)> learn_mapping;
        // The "save_orvane_data" undo snapshot.
        std::function<void()> save_orvane_data;
        std::function<void(const kglui::event&)> custom_panels;
        // Server-exchange message kind 2: the event's XML form.
        std::function<void(const std::string&)> send_event_to_peers;
        std::function<void()> send_show_to_peers;
        std::function<void(int32_t sequence)> send_sequence_to_peers;
        std::function<int()> remote_client_count;
        std::function<void(const kglui::event&)> send_remote_refresh;
        std::function<bool()> option_27;
        std::function<bool()> preview_programming;
        // The show's transport state (seq_id, free_run, ucf, ucft, speed).
        std::function<std::string()> transport_xml;
        // The UI root's handle_event (follow-ups built here).
        std::function<void(kglui::event&)> handle_event;

        // Drops: the show answers whether it took the drop.
        std::function<bool(const drop_record&)> show_drop;
        std::function<void(const drop_record&)> scene_drop;
        std::function<void(const drop_record&)> io_drop;
        // Server-exchange mouse-data record (its XML form).
        std::function<void(const std::string&)> send_mouse_data_to_peers;
        std::function<void()> push_scene_transforms;
    };

    explicit action_dispatcher(seams s);

    // The owner of a routed range; the first matching range in table order wins.
    void set_range_owner(const std::string& name, handler h);
    // The action of one exact id.
    void set_action(int32_t id, handler h);
    // The action of the exact ids without an entry of their own.
    void set_default_action(handler h) { default_action_ = std::move(h); }
    // The names of the routed ranges in their order (for tests, diagnostics).
    static std::vector<std::string> range_names();
    // The routed range an id falls into, empty when none.
    static std::string range_of(int32_t id);

    void execute_event(kglui::event& e, origin from = origin::local);
    // Routes a drop by its target's id; the second pass (the same drop
    // handed over again) sends nothing to the peers or remote clients.
    void route_drop(const drop_record& drop, bool second_pass);

    // An action that forwards a copy itself clears the forward flag.
    void clear_forward() { forward_ = false; }
    bool forwarding() const { return forward_; }

  private:
    seams seams_;
    std::map<std::string, handler> owners_;
    std::map<int32_t, handler> actions_;
    handler default_action_;
    bool forward_ = false;
};
} // namespace krel
