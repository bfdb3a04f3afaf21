#include "krel/gl/cuda/cuda_manager.h"

#include "krel/log_stream.h"
#include "krel/threading/thread_id.h"

#include <atomic>
#include <sstream>

namespace krel::gl
{

namespace
{

constexpr const char* module_name = "cuda";

std::recursive_mutex instance_mutex;
std::atomic<cuda_manager*> the_instance{nullptr};

std::mutex driver_mutex;
std::shared_ptr<cuda_driver> next_driver;

std::shared_ptr<cuda_driver> take_driver()
{
    std::lock_guard<std::mutex> lock(driver_mutex);
    return next_driver ? next_driver : cuda_driver::make_platform_driver();
}

bool higher_capability(const cuda_device_properties& candidate, const cuda_device_properties& chosen)
{
    return candidate.major > chosen.major ||
           (candidate.major == chosen.major && candidate.minor > chosen.minor);
}

std::string describe(int device, const cuda_device_properties& p)
{
    std::ostringstream text;
    text << "\n"
         << "Cuda device " << device << " properties :\n"
         << "Name : " << p.name << "\n"
         << "Version : " << p.major << "." << p.minor << "\n"
         << "Global Mem : " << (p.total_global_mem >> 20) << "Mb"
         << "\n"
         << "Shared Mem : " << (p.shared_mem_per_block >> 10) << "Kb"
         << "\n"
         << "Max Threads Per Block : " << p.max_threads_per_block << "\n"
         << "Max Threads Dim : " << p.max_threads_dim[0] << "," << p.max_threads_dim[1] << ","
         << p.max_threads_dim[2] << "\n"
         << "Max Grid Size : " << p.max_grid_size[0] << "," << p.max_grid_size[1] << "," << p.max_grid_size[2]
         << "\n"
         << "TCC device : " << (p.tcc_driver ? "True" : "False");
    return text.str();
}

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

void cuda_manager::set_driver(std::shared_ptr<cuda_driver> driver)
{
    std::lock_guard<std::mutex> lock(driver_mutex);
    next_driver = std::move(driver);
}

cuda_manager::cuda_manager() : driver_(take_driver())
{
    if (!init() && !no_device_)
        log_stream::warning(module_name) << "This computer doesn't have a valid cuda device.";
}

cuda_manager::~cuda_manager()
{
    std::lock_guard<std::mutex> lock(thread_contexts_mutex_);
    // The releases balance the retains, whichever thread made them. Without
    // any there is no device to ask for.
    cuda_device device = 0;
    if (!thread_contexts_.empty() && get_device(device))
        for (auto it = thread_contexts_.begin(); it != thread_contexts_.end();
             it = thread_contexts_.erase(it))
            driver_->primary_context_release(device);
    driver_->device_reset();
    thread_contexts_.clear();
}

std::string cuda_manager::status_report(int status) const
{
    const char* text = driver_->get_error_string(status);
    return std::string(". Cuda error was : ") + (text != nullptr ? text : "") + ". (" +
           std::to_string(status) + ")";
}

bool cuda_manager::init()
{
    int status = driver_->init();
    if (status != cuda_status::success)
    {
        log_stream::error(module_name) << "Failed to initialise cuda" << status_report(status);
        return false;
    }
    int count = 0;
    status = driver_->get_device_count(count);
    if (status != cuda_status::success)
    {
        log_stream::error(module_name) << "Failed to obtain a device count" << status_report(status);
        return false;
    }
    if (count == 0)
    {
        // Every machine of this platform: said once, at INFO; nothing asks
        // for a device again.
        no_device_ = true;
        log_stream::info(module_name) << "There are no cuda device on this system (this platform draws with "
                                         "Mesa's software OpenGL).";
        return false;
    }
    int32_t chosen = -1;
    for (int device = 0; device < count; ++device)
    {
        // A failed query is not checked: the record is compared as it then is.
        cuda_device_properties properties;
        driver_->get_device_properties(properties, device);
        log_stream::debug(module_name) << describe(device, properties);
        // A TCC device has no graphics: it can never share a texture, so it
        // is no choice while another device could serve.
        if (properties.tcc_driver)
            continue;
        if (chosen < 0 || higher_capability(properties, device_properties_))
        {
            chosen = device;
            device_properties_ = properties;
        }
    }
    if (chosen < 0)
    {
        log_stream::error(module_name) << "Unsupported device property 'tccDriver'";
        return false;
    }
    device_id_ = chosen;
    make_current();
    return true;
}

bool cuda_manager::get_device(cuda_device& device)
{
    const int status = driver_->device_get(device, device_id_);
    if (status != cuda_status::success)
    {
        log_stream::error(module_name)
            << "Failed to obtain valid cuda device for id : " << device_id_ << status_report(status);
        return false;
    }
    return true;
}

bool cuda_manager::retain_primary_context(cuda_context& context)
{
    const uint32_t thread_id = threading::get_current_thread_id();
    {
        std::lock_guard<std::mutex> lock(thread_contexts_mutex_);
        auto found = thread_contexts_.find(thread_id);
        if (found != thread_contexts_.end())
        {
            context = found->second;
            return true;
        }
    }
    cuda_device device = 0;
    if (!get_device(device))
        return false;
    const int status = driver_->primary_context_retain(context, device);
    if (status != cuda_status::success)
    {
        log_stream::error(module_name)
            << "Failed to retain primary cuda context for thread : " << thread_id << status_report(status);
        return false;
    }
    std::lock_guard<std::mutex> lock(thread_contexts_mutex_);
    thread_contexts_[thread_id] = context;
    return true;
}

int cuda_manager::make_current()
{
    if (no_device_)
        return cuda_status::no_device;
    cuda_context current = nullptr;
    driver_->context_get_current(current);
    if (current != nullptr)
        return cuda_status::success;
    const uint32_t thread_id = threading::get_current_thread_id();
    int status = driver_->set_device(device_id_);
    if (status != cuda_status::success)
    {
        log_stream::error(module_name) << "Failed to set cuda device(" << device_id_
                                       << ") for thread : " << thread_id << status_report(status);
        return status;
    }
    cuda_context context = nullptr;
    if (!retain_primary_context(context))
        return cuda_status::success;
    status = driver_->context_push_current(context);
    if (status != cuda_status::success)
        log_stream::error(module_name)
            << "Failed to push context for thread : " << thread_id << status_report(status);
    return status;
}

size_t cuda_manager::get_thread_context_count() const
{
    std::lock_guard<std::mutex> lock(thread_contexts_mutex_);
    return thread_contexts_.size();
}

} // namespace krel::gl
