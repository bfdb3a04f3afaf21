#include "app/action_dispatcher.h"

#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/log_stream.h"
#include "krel/undo_manager_impl.h"

#include <sstream>

namespace krel
{
namespace
{
struct id_range
{
    int32_t first;
    int32_t last;
    const char* owner;
};

// In the order they are tested.
const id_range routed_ranges[] = {
    {20000000, 119999999, "show"},
    {130003506, 130003625, "profiler"},
    {130003627, 130003636, "profiler"},
    {120000000, 120199999, "scene"},
    {120500000, 120509999, "input_recording"},
    {120520000, 120529999, "companion_modules"},
    {160000000, 169999999, "scheduler"},
    {10147000, 10246999, "io_modules"},
    {10500000, 10599999, "mapping"},
    {130000000, 130999999, "project_menus"},
    {120215000, 120215499, "option_menus"},
    {120237000, 120237099, "log_panel"},
    {2002, 2099, "small_families"},
    {2102, 2199, "small_families"},
    {400, 598, "small_families"},
    {120312001, 120314000, "colour_correction"},
};

bool takes_snapshot(int32_t id)
{
    switch (id)
    {
    case 10100241:
    case 10100294:
    case 10003401:
    case 10003077:
    case 10113800:
    case 1013799:
        return true;
    default:
        return id >= 40008 && id <= 41100;
    }
}

bool changes_show_structure(int32_t id)
{
    switch (id)
    {
    case 20000119:
    case 20000120:
    case 20000121:
    case 20000122:
    case 20030103:
    case 20030104:
    case 20030158:
    case 20030159:
    case 20001820:
    case 20001821:
    case 20001825:
    case 20001836:
    case 20001837:
    case 20001852:
        return true;
    default:
        return false;
    }
}

template <typename F, typename... A> void call(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}
} // namespace

action_dispatcher::action_dispatcher(seams s) : seams_(std::move(s)) {}

void action_dispatcher::set_range_owner(const std::string& name, handler h)
{
    owners_[name] = std::move(h);
}

void action_dispatcher::set_action(int32_t id, handler h)
{
    actions_[id] = std::move(h);
}

std::vector<std::string> action_dispatcher::range_names()
{
    std::vector<std::string> names;
    for (const auto& r : routed_ranges)
        names.push_back(r.owner);
    return names;
}

std::string action_dispatcher::range_of(int32_t id)
{
    for (const auto& r : routed_ranges)
        if (id >= r.first && id <= r.last)
            return r.owner;
    return {};
}

void action_dispatcher::execute_event(kglui::event& e, origin from)
{
    // 1. Entry and normalisation.
    if (e.id < 0)
        return;
    if (e.id > peer_event_offset && from != origin::server_exchange)
    {
        // Only the server exchange may speak for a peer: elsewhere such an
        // id would run without undo and unforwarded.
        log_stream::warning() << "Refused an action that poses as another server's (id " << e.id << ").";
        return;
    }
    undo_manager* undo = undo_manager::instance();
    // The undo flag and the forward flag come back as they were however the
    // action ends, an exception included.
    struct restore_flags
    {
        undo_manager* undo;
        bool recording;
        bool& forward;
        bool saved_forward;
        ~restore_flags()
        {
            undo->is_enable_ = recording;
            forward = saved_forward;
        }
    } restore{undo, undo->is_enable_, forward_, forward_};
    e.ne = false;
    if (e.id <= peer_event_offset)
    {
        if (e.re || e.eet || e.ct)
            call(seams_.item_echo, e, !e.ct);
        forward_ = !e.ct;
    }
    else
    {
        undo->is_enable_ = false;
        e.id -= peer_event_offset;
        e.ne = true;
        forward_ = false;
        const bool echo_range = e.id >= 140000000 && e.id <= 150000000;
        const bool quiet_kind = e.et == 9 || (e.et >= 18 && e.et <= 20);
        const bool echo = e.id == 120000032 ? !(e.et >= 18 && e.et <= 20) : !(echo_range || quiet_kind);
        if (echo)
            call(seams_.item_echo, e, false);
    }
    call(seams_.record_cue, e);
    call(seams_.learn_mapping, e);
    if (takes_snapshot(e.id))
        call(seams_.save_orvane_data);

    // 2. Routing, then 3. exact ids.
    const std::string owner = range_of(e.id);
    if (!owner.empty())
    {
        const auto found = owners_.find(owner);
        if (found != owners_.end() && found->second)
            found->second(e);
        if (owner == "show")
        {
            if (e.ne && e.id == 20001703 && !e.b &&
                !(seams_.preview_programming && seams_.preview_programming()))
            {
                kglui::event transport(2, 20001704);
                transport.sd = seams_.transport_xml ? seams_.transport_xml() : std::string();
                call(seams_.handle_event, transport);
            }
            if (changes_show_structure(e.id) && !(e.id == 20001837 && seams_.option_27 && seams_.option_27()))
            {
                e.id = kglui::invalid_id;
                call(seams_.send_show_to_peers);
            }
            if (!e.ne && e.id == 20001119)
            {
                std::istringstream number(e.cs_id);
                int32_t sequence = 0;
                if (number >> sequence)
                    call(seams_.send_sequence_to_peers, sequence);
            }
        }
    }
    else
    {
        const auto found = actions_.find(e.id);
        if (found != actions_.end() && found->second)
            found->second(e);
        else if (default_action_)
            default_action_(e);
    }

    // 4. Common end.
    call(seams_.custom_panels, e);
    // A copy of an action that must not repeat on the peers would arrive as
    // id 1 there: it is not sent at all.
    if (forward_ && e.id != kglui::invalid_id && e.id >= 0)
    {
        e.id += peer_event_offset;
        std::ostringstream xml;
        xml << e;
        call(seams_.send_event_to_peers, xml.str());
    }
    if (e.nru && e.re && forward_ && seams_.remote_client_count && seams_.remote_client_count() > 0)
        call(seams_.send_remote_refresh, e);
}

void action_dispatcher::route_drop(const drop_record& drop, bool second_pass)
{
    const int32_t id = drop.target_id;
    auto send_mouse_data = [&]
    {
        if (!seams_.send_mouse_data_to_peers)
            return;
        kglui::mouse_data data(drop.x, drop.y, drop.width, drop.height, -1, drop.kind, drop.target_id, {},
                               false, false, false);
        std::ostringstream xml;
        xml << data;
        seams_.send_mouse_data_to_peers(xml.str());
    };
    if (id >= 20000000 && id <= 119999999)
    {
        const bool accepted = seams_.show_drop && seams_.show_drop(drop);
        if (id == 20000127)
        {
            if (!second_pass)
                send_mouse_data();
        }
        else if (!second_pass && accepted && !drop.flag &&
                 (drop.kind == 1 || (drop.kind == 4 && id >= 70531500 && id <= 70541499)))
            call(seams_.send_show_to_peers);
    }
    else if (id >= 120000000 && id <= 120000999)
    {
        call(seams_.scene_drop, drop);
        if (!second_pass && id == 120000032 && seams_.remote_client_count && seams_.remote_client_count() > 0)
            call(seams_.push_scene_transforms);
    }
    else if (id >= 10147000 && id <= 10246999)
    {
        call(seams_.io_drop, drop);
        if (!second_pass)
            send_mouse_data();
    }
}
} // namespace krel
