#include "krel/gl/cuda/cuda_manager.h"

#include "krel/log_stream.h"
#include "krel/threading/thread_id.h"

#include <atomic>

namespace krel::gl
{

namespace
{

std::recursive_mutex instance_mutex;
std::atomic<cuda_manager*> the_instance{nullptr};

} // namespace

cuda_manager* cuda_manager::instance()
{
    if (cuda_manager* manager = the_instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard<std::recursive_mutex> lock(instance_mutex);
    if (the_instance.load() == nullptr)
        the_instance.store(new cuda_manager(), std::memory_order_release);
    return the_instance.load();
}

bool cuda_manager::has_instance()
{
    return the_instance.load(std::memory_order_acquire) != nullptr;
}

void cuda_manager::destroy_instance()
{
    std::lock_guard<std::recursive_mutex> lock(instance_mutex);
    delete the_instance.exchange(nullptr);
}

cuda_manager::cuda_manager()
{
    if (!init())
        log_stream::warning("cuda") << "This computer doesn't have a valid cuda device.";
}

std::string cuda_manager::status_report(int status)
{
    const char* text = status == status_no_device ? "no CUDA-capable device is detected" : "";
    return std::string(". Cuda error was : ") + text + ". (" + std::to_string(status) + ")";
}

bool cuda_manager::init()
{
    // No CUDA driver on this platform: the device count is 0.
    log_stream::error("cuda") << "There are no cuda device on this system.";
    return false;
}

int cuda_manager::make_current()
{
    if (device_id_ < 0)
    {
        log_stream::error("cuda") << "Failed to set cuda device(" << device_id_
                                  << ") for thread : " << threading::get_current_thread_id()
                                  << status_report(status_no_device);
        return status_no_device;
    }
    return status_success;
}

} // namespace krel::gl
