#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krel
{
// The decisions the model's per-frame update takes, apart from the frame so
// that each is tested on its own with an injected clock and window list.

// Cores given to this program by "Core Affinity": 70 % of the hardware
// threads, rounded down to an even count; 0 (all cores) when the option is off.
int32_t affinity_core_count(bool on, uint32_t hardware_threads);

struct output_roles
{
    bool io_modules = false; // what the io-module interface is told
    bool dmx = false;
    bool input_devices = false;
};

// Who drives the external outputs: the sync master unless the project names
// another server for io, DMX or input devices.
output_roles compute_output_roles(bool sync_master, const std::string& io_master,
                                  const std::string& dmx_master, const std::string& autocalib_master,
                                  const std::string& local_id, bool shutting_down);

// A period gate of the frame: open when strictly more than `period_ms` passed
// since it last opened; the first call starts the clock.
class period_gate
{
  public:
    explicit period_gate(int64_t period_ms) : period_ms_(period_ms) {}
    bool open(int64_t now_ms);

  private:
    int64_t period_ms_;
    std::optional<int64_t> last_;
};

// The autosave of the project: due every `frequency` minutes while enabled;
// while disabled its clock does not move. A frequency that is not a positive
// finite number (a damaged project) would save every frame: no autosave then.
class autosave_timer
{
  public:
    bool due(bool enabled, double frequency_minutes, int64_t now_ms);

  private:
    std::optional<int64_t> last_;
    bool reported_ = false;
};

// Keeps foreign windows inside the controller's screen area.
struct window_rect
{
    int64_t handle = 0; // 0: no foreground window
    bool own = false;   // one of this program's windows
    bool readable = true;
    int32_t left = 0, top = 0, width = 0, height = 0;
};

class foreground_fitter
{
  public:
    // The new rectangle when the window must move; none when there is
    // nothing to do (no window, the same as last time, ours, unreadable, fits).
    std::optional<window_rect> fit(const window_rect& window, int32_t area_width, int32_t area_height,
                                   int32_t controller_x, int32_t controller_y);

  private:
    int64_t previous_ = 0;
};
} // namespace krel
