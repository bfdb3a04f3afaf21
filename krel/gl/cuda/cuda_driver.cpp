#include "krel/gl/cuda/cuda_driver.h"

namespace krel::gl
{

const char* cuda_status_text(int status)
{
    switch (status)
    {
    case cuda_status::success:
        return "no error";
    case cuda_status::invalid_value:
        return "invalid argument";
    case cuda_status::out_of_memory:
        return "out of memory";
    case cuda_status::no_device:
        return "no CUDA-capable device is detected";
    case cuda_status::invalid_device:
        return "invalid device ordinal";
    case cuda_status::already_mapped:
        return "resource already mapped";
    case cuda_status::not_mapped:
        return "resource not mapped";
    case cuda_status::invalid_graphics_context:
        return "invalid OpenGL or DirectX context";
    case cuda_status::invalid_resource_handle:
        return "invalid resource handle";
    case cuda_status::launch_out_of_resources:
        return "too many resources requested for launch";
    case cuda_status::not_supported:
        return "operation not supported";
    case cuda_status::unknown:
        return "unknown error";
    default:
        return "";
    }
}

namespace
{

// This machine: the driver starts and finds no device.
class no_device_driver : public cuda_driver
{
  public:
    int init() override { return cuda_status::success; }
    int get_device_count(int& count) override
    {
        count = 0;
        return cuda_status::success;
    }
    int get_device_properties(cuda_device_properties&, int) override { return cuda_status::no_device; }
    int device_get(cuda_device&, int) override { return cuda_status::no_device; }
    int primary_context_retain(cuda_context& context, cuda_device) override
    {
        context = nullptr;
        return cuda_status::no_device;
    }
    int primary_context_release(cuda_device) override { return cuda_status::no_device; }
    int context_get_current(cuda_context& context) override
    {
        context = nullptr;
        return cuda_status::success;
    }
    int set_device(int) override { return cuda_status::no_device; }
    int context_push_current(cuda_context) override { return cuda_status::no_device; }
    int device_reset() override { return cuda_status::no_device; }
};

} // namespace

std::shared_ptr<cuda_driver> cuda_driver::make_platform_driver()
{
    return std::make_shared<no_device_driver>();
}

} // namespace krel::gl
