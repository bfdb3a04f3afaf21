#pragma once

#include "krel/system/key_utils.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::kglui
{

// The id of no item, in every id field of the toolkit.
inline constexpr int32_t invalid_id = -999999999;

// Which of Ctrl, Alt and Shift are held. Its text form is the <kms> block.
using system::key_modifiers_state;
using system::read_key_modifiers_state;
using system::write_key_modifiers_state;

// Which value member of an event is meaningful.
enum value_type : int32_t
{
    value_none = 0,
    value_double = 1, // d
    value_int = 2,    // i
    value_bool = 3,   // b
};

// The record that carries every user action through the system: widget
// clicks, shortcuts, menu entries, show-control keywords, cue steps and remote
// requests. An event is a value: copies are deep, and it owns its undo and
// redo sub-events. The member names are the keys of its compact text form.
class event
{
public:
    event() = default;
    // v_type 1 (number) with d = 0.
    event(int32_t type, int32_t id);
    event(int32_t type, int32_t id, int32_t value);
    event(int32_t type, int32_t id, double value);
    event(int32_t type, int32_t id, bool value);

    event(const event& other);
    event& operator=(const event& other);
    event(event&&) noexcept = default;
    event& operator=(event&&) noexcept = default;
    // Sub-events are freed one after the other, not by recursion: a chain
    // of any length cannot exhaust the stack.
    ~event();

    // The deepest undo or redo sub-event a reader takes: the toolkit writes
    // one level, cues and peers relay it once more. A deeper text is refused.
    static constexpr int max_nesting = 8;

    int32_t type = 0;          // item type code of the sender
    int32_t et = -1;           // event kind
    std::string en;            // event name (the sender's label)
    int32_t id = -1;           // id of the sending item, or the event id
    std::string s_id;          // string id of the sending item
    int32_t c_id = -1;         // caller id: another item the event concerns
    std::string cs_id;         // caller string id
    value_type v_type = value_none;
    double d = 0.0;
    int32_t i = 0;
    bool b = false;
    std::string s;
    std::vector<int32_t> lv;   // list value (for example selected indices)
    std::vector<int32_t> lvid; // ids that go with lv
    bool eet = false;          // external trigger
    bool ct = false;           // cue trigger (records no undo)
    bool re = false;           // remote event: received from another server
    bool nru = false;          // need remote update
    double ad = -1.0;
    double bd = -1.0;
    double cd = -1.0;
    double dd = -1.0;
    std::string sd;
    int32_t ms = -1;           // mouse state when queued
    key_modifiers_state kms;
    bool ne = false;           // network event
    std::unique_ptr<event> undo_event;
    std::unique_ptr<event> redo_event;
};

// The compact form <kglui_event_v2>; sets the stream's precision to 16 while
// writing and to 6 afterwards.
std::ostream& operator<<(std::ostream& os, const event& e);
// Reads <kglui_event_v2> or the older <kglui_event>; a stream whose next
// token is neither is left where it was and the event unchanged. An event
// whose sub-events nest deeper than event::max_nesting is read past whole
// and refused with a warning: it comes out as event() (id -1, which no
// handler takes).
std::istream& operator>>(std::istream& is, event& e);

// The <kms> block: "<kms>\n</cd> 1</ad> 0</sd> 0\n</kms>\n".

} // namespace krel::kglui
