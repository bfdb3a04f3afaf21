#include "krel/gl/cuda/cuda_utils_impl.h"

#include "krel/gl/cuda/cuda_driver.h"
#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <atomic>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/cuda/cuda_utils_impl";

// Reports a status and clears it, so it does not stick to later calls.
void check(int status, const char* what)
{
    check_cuda_error(status, what);
    cuda_get_last_error();
}

} // namespace

void check_cuda_error(int status, const std::string& what)
{
    if (status == cuda_status::success)
        return;
    if (status == cuda_status::no_device)
    {
        // No machine of this platform has one: said once, at INFO, instead
        // of an error for every call that would have used it.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            log_stream::info() << "No CUDA device: the GPU colour histograms and hardware decoding are not "
                                  "used (this platform draws with Mesa's software OpenGL).";
        return;
    }
    log_stream::error() << what << " failed with error: " << cuda_get_error_string(status) << "(" << status
                        << ")";
}

cuda_texture_resource::cuda_texture_resource(const texture& tex)
{
    register_texture(tex);
}

cuda_texture_resource::~cuda_texture_resource()
{
    unregister();
}

void cuda_texture_resource::register_texture(const texture& tex)
{
    if (!report_assertion(tex.is_valid(), "tex.is_valid()", source_name, 69))
        return;
    const uint32_t name = tex.get_id();
    if (name == texture_name_ && resource_ != nullptr)
        return;
    if (resource_ != nullptr)
        unregister();
    check(cuda_graphics_gl_register_image(&resource_, name, tex.get_target(),
                                          cuda_graphics_register_flags_surface_load_store),
          "cudaGraphicsGLRegisterImage");
    texture_name_ = name;
}

bool cuda_texture_resource::map(cuda_array& array)
{
    array = nullptr;
    if (resource_ == nullptr)
        return true;
    int status = cuda_graphics_map_resources(1, &resource_);
    if (status == cuda_status::already_mapped)
        status = cuda_status::success;
    check(status, "cudaGraphicsMapResources");
    if (status != cuda_status::success)
        return false;
    status = cuda_graphics_sub_resource_get_mapped_array(&array, resource_, 0, 0);
    check(status, "cudaGraphisSubResourceGetMappedArray");
    return status == cuda_status::success;
}

void cuda_texture_resource::unmap()
{
    if (resource_ == nullptr)
        return;
    int status = cuda_graphics_unmap_resources(1, &resource_);
    if (status == cuda_status::not_mapped)
        status = cuda_status::success;
    check(status, "cudaGraphicsUnmapResources");
}

void cuda_texture_resource::unregister()
{
    unmap();
    check(cuda_graphics_unregister_resource(resource_), "cudaGraphicsUnregisterResource");
    resource_ = nullptr;
}

} // namespace krel::gl
