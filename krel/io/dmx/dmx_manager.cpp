#include "krel/io/dmx/dmx_manager.h"

namespace krel::io::dmx
{

std::array<double, 4> dmx_manager::get_fixture_pan_tilt_range(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    static_cast<void>(fixture_id);
    return {0.0, 65535.0, 0.0, 65535.0};
}

} // namespace krel::io::dmx
