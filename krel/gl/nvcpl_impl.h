#pragma once

#include "krel/gl/nvapi.h"

#include <cstdint>
#include <memory>

namespace krel::gl
{

// The legacy NVIDIA control-panel library "nvcpl.dll", for the GPU
// temperature of old systems. Only NvCplGetThermalSettings is ever called;
// the other entry points are looked up as the library offers them.
class nvcpl
{
  public:
    // Made on the first call and kept for the run (main thread only).
    static nvcpl* instance();

    // Loads the library (init_library).
    nvcpl();

    // Loads "nvcpl.dll" and looks its entry points up; without the library
    // the assertion "nvcpl_lib_ != 0" is reported and "Unable to load
    // nvcpl.dll" printed on standard output.
    void init_library();
    // The larger of the core (at least 0) and the ambient temperature of
    // monitor 0, or -1 without a reading.
    int32_t get_gpu_temperature();

    bool is_loaded() const { return nvcpl_lib_ != nullptr; }

  private:
    std::shared_ptr<nvapi::nvcpl_library> nvcpl_lib_;
    bool nv_get_display_info_ = false;
    bool nv_cpl_get_thermal_settings_ = false;
    bool dtcfgex_ = false;
    bool nv_cpl_refresh_connected_devices_ = false;
    bool nv_cpl_get_real_connected_devices_string_ = false;
    bool nv_get_physical_connector_info_ = false;
};

} // namespace krel::gl
