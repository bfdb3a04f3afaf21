#pragma once

#include <cstddef>
#include <cstdint>

namespace krel::gl
{

// What stands here for the CUDA runtime's OpenGL interop. A registered
// texture's "CUDA array" is a staging array of ours: rows of `pitch` bytes in
// a pixel-unpack buffer. Mapping the resource maps the rows for writing;
// unmapping writes them into the texture in the calling thread's context. A
// registered buffer's "device pointer" is the GL buffer itself, which the GL
// compute passes bind. Every call needs a GL context of the share group
// current (cuda_status::invalid_graphics_context otherwise) and returns a
// cuda_status code; a failing call also becomes the calling thread's last
// error.

// The staging array of a registered texture.
struct cuda_array_record
{
    uint8_t* data = nullptr; // the mapped rows; valid between map and unmap
    size_t pitch = 0;        // bytes from one row to the next
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
};
using cuda_array = cuda_array_record*;

struct cuda_graphics_resource_record;
using cuda_graphics_resource = cuda_graphics_resource_record*;

constexpr unsigned cuda_graphics_register_flags_none = 0;
constexpr unsigned cuda_graphics_register_flags_surface_load_store = 4;

int cuda_graphics_gl_register_image(cuda_graphics_resource* resource, uint32_t image, unsigned target,
                                    unsigned flags);
int cuda_graphics_gl_register_buffer(cuda_graphics_resource* resource, uint32_t buffer, unsigned flags);
int cuda_graphics_unregister_resource(cuda_graphics_resource resource);
int cuda_graphics_map_resources(int count, cuda_graphics_resource* resources);
int cuda_graphics_unmap_resources(int count, cuda_graphics_resource* resources);
// The staging array of a mapped texture (index 0, level 0 only).
int cuda_graphics_sub_resource_get_mapped_array(cuda_array* array, cuda_graphics_resource resource,
                                                unsigned index, unsigned level);
// The "device pointer" of a mapped buffer: its GL name, and its size.
int cuda_graphics_resource_get_mapped_pointer(uint32_t* buffer, size_t* size,
                                              cuda_graphics_resource resource);
// Where one side of a two-dimensional copy lies. "Device" memory here is what
// the stand-ins of device code hand out as device pointers: memory of this
// process.
enum class cuda_memory_type : int
{
    host = 1,
    device = 2,
    array = 3,
};

// A two-dimensional copy (the driver's CUDA_MEMCPY2D, the fields used here).
struct cuda_memcpy_2d
{
    size_t src_x_in_bytes = 0;
    size_t src_y = 0;
    cuda_memory_type src_memory_type = cuda_memory_type::host;
    const void* src_host = nullptr;
    uint64_t src_device = 0;
    cuda_array src_array = nullptr;
    size_t src_pitch = 0;
    size_t dst_x_in_bytes = 0;
    size_t dst_y = 0;
    cuda_memory_type dst_memory_type = cuda_memory_type::host;
    void* dst_host = nullptr;
    uint64_t dst_device = 0;
    cuda_array dst_array = nullptr;
    size_t dst_pitch = 0;
    size_t width_in_bytes = 0;
    size_t height = 0;
};

// cuMemcpy2D: rows of `width_in_bytes` from one side to the other. An array
// side must be mapped and hold the rectangle; a memory side needs a pitch of
// at least the row; invalid_value otherwise, nothing copied.
int cu_memcpy_2d(const cuda_memcpy_2d& copy);

// The calling thread's last error, which is cleared.
int cuda_get_last_error();
const char* cuda_get_error_string(int status);

} // namespace krel::gl
