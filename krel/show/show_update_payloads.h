#pragma once

// The records the show's modules attach to their update events, by kind.

#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace krel::show::type
{

enum show_update_kind : int32_t
{
    update_refresh_modules = 1,
    update_move_time = 2,
    update_speed = 3,
    update_layout_pages = 4,
    update_clip_captions = 6,
    update_layout = 7,
    update_clip_defaults = 8,
    update_clip_event = 9,
    update_fx_graph_ids = 10,
    update_select_source = 11,
    update_preview_option = 12,
    update_list_sources = 13,
    update_view_range = 14,
    update_reveal_source = 15,
    update_find_button = 16,
    update_clip_icons = 17,
    update_window_owner = 18,
    update_clip_volume = 19,
    update_select_primitive = 20,
    update_timeline_refresh = 21,
    update_clip_length = 22,
    update_clip_speed = 23,
};

struct move_time_payload
{
    timing::time t;
    int64_t clock_ms = 0; // 0: read the clock
    bool composition = false;
    bool force = false;
};

struct clip_list_payload
{
    int32_t sequence_id = -1;
    std::vector<int32_t> clip_ids;
};

struct named_id_payload
{
    std::string name;
    int32_t id = -1;
};

struct source_payload
{
    int32_t kind = -1;
    int32_t id = -1;
    std::string name;
};

// The receiver gets each source kind's ids.
struct source_list_payload
{
    std::function<void(int32_t kind, const std::vector<int32_t>& ids)> receiver;
    std::string filter;
    int32_t kind = -1; // -1: every kind
};

struct view_range_payload
{
    double start = 0.0;
    double end = 0.0;
    double secondary_start = 0.0;
    double secondary_end = 0.0;
    bool keep_secondary = false;
};

struct reveal_payload
{
    int32_t id = -1;
    int32_t unused = 0;
    bool reveal = false;
    std::string name;
};

struct window_owner_payload
{
    int32_t window_id = -1;
    int32_t* result = nullptr;
};

} // namespace krel::show::type
