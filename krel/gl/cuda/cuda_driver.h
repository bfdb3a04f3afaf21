#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace krel::gl
{

// Status codes of the CUDA driver and runtime used by this layer (their own
// numbering; the driver and the runtime agree on these).
namespace cuda_status
{
constexpr int success = 0;
constexpr int invalid_value = 1;
constexpr int out_of_memory = 2;
constexpr int no_device = 100;
constexpr int invalid_device = 101;
constexpr int already_mapped = 208;
constexpr int not_mapped = 211;
constexpr int invalid_graphics_context = 219;
constexpr int invalid_resource_handle = 400;
constexpr int launch_out_of_resources = 701;
constexpr int not_supported = 801;
constexpr int unknown = 999;
} // namespace cuda_status

// The description text of a status ("" for a code it does not know).
const char* cuda_status_text(int status);

// What the CUDA manager reads of a device (the runtime's device-property
// record, the fields this system uses).
struct cuda_device_properties
{
    std::string name;
    uint64_t total_global_mem = 0;     // bytes
    uint64_t shared_mem_per_block = 0; // bytes
    int32_t max_threads_per_block = 0;
    std::array<int32_t, 3> max_threads_dim{};
    std::array<int32_t, 3> max_grid_size{};
    int32_t major = 0;
    int32_t minor = 0;
    bool tcc_driver = false;
};

using cuda_device = int32_t;
// A context handle; null for none.
using cuda_context = void*;

// The device calls of the CUDA driver and runtime the manager makes. The
// machine's own has no CUDA driver: it initialises and counts no device, and
// every device call fails with "no device". Tests give the manager a table of
// their own.
class cuda_driver
{
  public:
    virtual ~cuda_driver() = default;

    virtual int init() = 0;                       // cuInit
    virtual int get_device_count(int& count) = 0; // cudaGetDeviceCount
    virtual int get_device_properties(cuda_device_properties& properties, int device) = 0;
    virtual int device_get(cuda_device& device, int ordinal) = 0; // cuDeviceGet
    virtual int primary_context_retain(cuda_context& context, cuda_device device) = 0;
    virtual int primary_context_release(cuda_device device) = 0;
    virtual int context_get_current(cuda_context& context) = 0; // cuCtxGetCurrent
    virtual int set_device(int device) = 0;                     // cudaSetDevice
    virtual int context_push_current(cuda_context context) = 0; // cuCtxPushCurrent
    virtual int device_reset() = 0;                             // cudaDeviceReset
    virtual const char* get_error_string(int status) { return cuda_status_text(status); }

    // The driver of this machine.
    static std::shared_ptr<cuda_driver> make_platform_driver();
};

} // namespace krel::gl
