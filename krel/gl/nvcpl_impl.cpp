#include "krel/gl/nvcpl_impl.h"

#include "krel/krel_assert.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace krel::gl
{

nvcpl* nvcpl::instance()
{
    static nvcpl made;
    return &made;
}

nvcpl::nvcpl()
{
    init_library();
}

void nvcpl::init_library()
{
    try
    {
        nvcpl_lib_.reset();
        nv_get_display_info_ = nv_cpl_get_thermal_settings_ = dtcfgex_ = false;
        nv_cpl_refresh_connected_devices_ = nv_cpl_get_real_connected_devices_string_ = false;
        nv_get_physical_connector_info_ = false;
        nvcpl_lib_ = nvapi::load_nvcpl("nvcpl.dll");
        if (!KREL_ASSERT(nvcpl_lib_ != 0))
        {
            std::cout << "Unable to load nvcpl.dll" << std::endl;
            return;
        }
        nv_get_display_info_ = nvcpl_lib_->has_entry("NvGetDisplayInfo");
        nv_cpl_get_thermal_settings_ = nvcpl_lib_->has_entry("NvCplGetThermalSettings");
        dtcfgex_ = nvcpl_lib_->has_entry("dtcfgex");
        nv_cpl_refresh_connected_devices_ = nvcpl_lib_->has_entry("NvCplRefreshConnectedDevices");
        nv_cpl_get_real_connected_devices_string_ =
            nvcpl_lib_->has_entry("NvCplGetRealConnectedDevicesString");
        nv_get_physical_connector_info_ = nvcpl_lib_->has_entry("NvGetPhysicalConnectorInfo");
    }
    catch (const std::exception&)
    {
        std::cout << "nvcpl::init_library() exception : " << std::endl;
    }
}

int32_t nvcpl::get_gpu_temperature()
{
    if (!nvcpl_lib_ || !nv_cpl_get_thermal_settings_)
        return -1;
    int32_t core = 0, ambient = 0, upper = 0;
    if (!nvcpl_lib_->get_thermal_settings(0, core, ambient, upper))
        return -1;
    return std::max(std::max(core, 0), ambient);
}

} // namespace krel::gl
