#pragma once

#include "krel/gl/cuda/cuda_driver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace krel::gl
{

// The process-wide owner of the CUDA device choice and of the contexts its
// threads use: it starts the driver, chooses a device and, on request, makes
// that device's primary context current on the calling thread, retaining it
// once per thread. This machine has no CUDA driver: the manager finds no
// device, says so when it is made, and every request that needs a device
// fails with a logged reason. Messages go to the module "cuda".
class cuda_manager
{
  public:
    static constexpr int status_success = cuda_status::success;
    static constexpr int status_no_device = cuda_status::no_device;

    // Made on first use under a process-wide mutex; the first rendering context
    // on a window makes it, the last context's destruction deletes it.
    static cuda_manager* instance();
    static bool has_instance();
    static void destroy_instance();
    // The driver the next manager is made with; null gives back this
    // machine's. Tests put in a table of devices.
    static void set_driver(std::shared_ptr<cuda_driver> driver);

    // Starts the driver, logs every device and chooses one, then makes it
    // current on the calling thread. Devices that run the TCC driver (no
    // graphics) are never chosen; false when no other one is left.
    bool init();
    // The driver handle of the chosen device.
    bool get_device(cuda_device& device);
    // The calling thread's retained primary context, retained on first use.
    bool retain_primary_context(cuda_context& context);
    // Makes the chosen device's primary context current on the calling thread
    // (nothing when the thread has a current context); the CUDA status.
    int make_current();

    // -1 until a device is chosen.
    int32_t get_device_id() const { return device_id_; }
    const cuda_device_properties& get_device_properties() const { return device_properties_; }
    size_t get_thread_context_count() const;

  private:
    cuda_manager();
    ~cuda_manager();

    std::string status_report(int status) const;

    int32_t device_id_ = -1;
    // The driver runs but the machine has no device at all.
    bool no_device_ = false;
    cuda_device_properties device_properties_;
    mutable std::mutex thread_contexts_mutex_;
    std::unordered_map<uint32_t, cuda_context> thread_contexts_;
    std::shared_ptr<cuda_driver> driver_;
};

} // namespace krel::gl
