#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace krel::gl
{

// The process-wide owner of the CUDA device choice. This machine has no CUDA
// driver: the manager finds no device, says so once when it is made, and every
// request that needs a device fails with a logged reason.
class cuda_manager
{
public:
    // CUDA status codes used here (the driver's numbering).
    static constexpr int status_success = 0;
    static constexpr int status_no_device = 100; // CUDA_ERROR_NO_DEVICE

    // Made on first use under a process-wide mutex; the first rendering context
    // on a window makes it, the last context's destruction deletes it.
    static cuda_manager* instance();
    static bool has_instance();
    static void destroy_instance();

    bool init();
    // -1 until a device is chosen (always, here).
    int32_t get_device_id() const { return device_id_; }
    // Makes the chosen device's context current on the calling thread; the
    // CUDA status (0 success).
    int make_current();

private:
    cuda_manager();
    ~cuda_manager() = default;

    static std::string status_report(int status);

    int32_t device_id_ = -1;
};

} // namespace krel::gl
