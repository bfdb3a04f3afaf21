#pragma once

namespace krel
{
class orvane_model;

// The actions behind the timeline, time-code and display settings panels:
// play and pause, frame rate, default durations, media defaults, sync
// thresholds, v-sync, autosave, clip colours, master contrast, profiler
// thresholds, frame lock and the input lock. They run on every server that
// receives them, so the show settings stay the same on all servers.
void connect_show_setting_actions(orvane_model& model);

} // namespace krel
