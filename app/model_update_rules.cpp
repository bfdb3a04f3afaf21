#include "app/model_update_rules.h"

#include "krel/log_stream.h"

#include <algorithm>
#include <cmath>

namespace krel
{
int32_t affinity_core_count(bool on, uint32_t hardware_threads)
{
    if (!on)
        return 0;
    const auto cores = int32_t(double(hardware_threads) * 0.7);
    return cores - cores % 2;
}

output_roles compute_output_roles(bool sync_master, const std::string& io_master,
                                  const std::string& dmx_master, const std::string& autocalib_master,
                                  const std::string& local_id, bool shutting_down)
{
    const bool io = io_master.empty() ? sync_master : io_master == local_id;
    output_roles roles;
    roles.io_modules = io && !shutting_down;
    roles.dmx = (io && dmx_master.empty()) || dmx_master == local_id;
    roles.input_devices = (io && autocalib_master.empty()) || autocalib_master == local_id;
    return roles;
}

bool period_gate::open(int64_t now_ms)
{
    if (!last_)
    {
        last_ = now_ms;
        return false;
    }
    if (now_ms - *last_ <= period_ms_)
        return false;
    last_ = now_ms;
    return true;
}

bool autosave_timer::due(bool enabled, double frequency_minutes, int64_t now_ms)
{
    if (!last_)
        last_ = now_ms;
    if (!enabled)
        return false;
    if (!std::isfinite(frequency_minutes) || frequency_minutes <= 0.0)
    {
        if (!reported_)
            log_stream::warning() << "Autosave frequency " << frequency_minutes
                                  << " is not a positive number of minutes ; no autosave.";
        reported_ = true;
        return false;
    }
    if (float(now_ms - *last_) <= frequency_minutes * 60000.0)
        return false;
    last_ = now_ms;
    return true;
}

std::optional<window_rect> foreground_fitter::fit(const window_rect& window, int32_t area_width,
                                                  int32_t area_height, int32_t controller_x,
                                                  int32_t controller_y)
{
    const bool same = window.handle == previous_;
    previous_ = window.handle;
    if (window.handle == 0 || same || window.own || !window.readable)
        return std::nullopt;
    if (controller_x > 0 && controller_x < area_width)
        area_width = controller_x;
    if (controller_y > 0 && controller_y < area_height)
        area_height = controller_y;
    if (window.left + window.width <= area_width && window.top + window.height <= area_height)
        return std::nullopt;
    window_rect moved = window;
    moved.width = std::min(area_width, window.width);
    moved.height = std::min(area_height, window.height);
    moved.left = window.left + moved.width < area_width ? window.left : area_width / 2 - moved.width / 2;
    moved.top = window.top + moved.height < area_height ? window.top : area_height / 2 - moved.height / 2;
    return moved;
}
} // namespace krel
