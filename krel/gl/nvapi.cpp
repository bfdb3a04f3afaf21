#include "krel/gl/nvapi.h"

#include <mutex>

namespace krel::gl::nvapi
{

namespace
{

std::mutex& layer_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<driver>& installed_driver()
{
    static std::shared_ptr<driver> installed = std::make_shared<no_driver>();
    return installed;
}

nvcpl_loader& installed_loader()
{
    static nvcpl_loader loader;
    return loader;
}

} // namespace

const char* status_name(status code)
{
    switch (code)
    {
    case ok:
        return "NVAPI_OK";
    case library_not_found:
        return "NVAPI_LIBRARY_NOT_FOUND";
    case no_implementation:
        return "NVAPI_NO_IMPLEMENTATION";
    case api_not_initialized:
        return "NVAPI_API_NOT_INITIALIZED";
    case invalid_argument:
        return "NVAPI_INVALID_ARGUMENT";
    case nvidia_device_not_found:
        return "NVAPI_NVIDIA_DEVICE_NOT_FOUND";
    case end_enumeration:
        return "NVAPI_END_ENUMERATION";
    case invalid_handle:
        return "NVAPI_INVALID_HANDLE";
    case incompatible_struct_version:
        return "NVAPI_INCOMPATIBLE_STRUCT_VERSION";
    case setting_not_found:
        return "NVAPI_SETTING_NOT_FOUND";
    default:
        return "NVAPI_ERROR";
    }
}

status no_driver::get_error_message(status code, std::string& text)
{
    text = status_name(code);
    return ok;
}

std::shared_ptr<driver> get_driver()
{
    std::lock_guard<std::mutex> lock(layer_mutex());
    return installed_driver();
}

void set_driver(std::shared_ptr<driver> installed)
{
    std::lock_guard<std::mutex> lock(layer_mutex());
    installed_driver() = installed ? std::move(installed) : std::make_shared<no_driver>();
}

void set_nvcpl_loader(nvcpl_loader loader)
{
    std::lock_guard<std::mutex> lock(layer_mutex());
    installed_loader() = std::move(loader);
}

std::shared_ptr<nvcpl_library> load_nvcpl(const std::string& file_name)
{
    nvcpl_loader loader;
    {
        std::lock_guard<std::mutex> lock(layer_mutex());
        loader = installed_loader();
    }
    // Without a loader of its own the machine has no NVIDIA control panel.
    return loader ? loader(file_name) : nullptr;
}

} // namespace krel::gl::nvapi
