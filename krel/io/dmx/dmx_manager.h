#pragma once

#include "krel/singleton.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace krel::io::dmx
{

// The process-wide DMX engine. Only the fixture queries the scene asks for
// are here so far; the universes, fixtures and their outputs come with the
// DMX engine itself.
class dmx_manager : public singleton<dmx_manager>
{
  public:
    // The pan and tilt ranges of a fixture's control attributes: first range
    // lower and upper bound, then the second's. A fixture that does not exist
    // (every fixture, until fixtures can be patched) answers 0, 65535, 0,
    // 65535.
    std::array<double, 4> get_fixture_pan_tilt_range(int32_t fixture_id) const;

  private:
    friend class singleton<dmx_manager>;
    dmx_manager() = default;

    mutable std::mutex mutex_;
};

} // namespace krel::io::dmx
