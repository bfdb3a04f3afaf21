#include "krel/gl/cuda/cuda_graphics.h"

#include "krel/gl/cuda/cuda_driver.h"
#include "krel/gl/win32/gl_context_win32_impl.h"

#include <GL/glew.h>
#include <cstring>
#include <mutex>
#include <set>

namespace krel::gl
{

struct cuda_graphics_resource_record
{
    bool is_image = false;
    uint32_t name = 0;
    unsigned target = 0;
    bool mapped = false;
    // Images: the staging rows and how they go into the texture.
    uint32_t staging = 0;
    unsigned format = 0;
    unsigned type = 0;
    cuda_array_record array;
};

namespace
{

// Rows start on this boundary, as pitched device memory does.
constexpr size_t pitch_alignment = 256;

thread_local int last_error = cuda_status::success;

std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<cuda_graphics_resource>& registry()
{
    static std::set<cuda_graphics_resource> resources;
    return resources;
}

int fail(int status)
{
    last_error = status;
    return status;
}

bool is_registered(cuda_graphics_resource resource)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return resource != nullptr && registry().count(resource) != 0;
}

struct image_format
{
    GLint internal_format;
    GLenum format;
    GLenum type;
    int32_t bytes_per_pixel;
};

// The formats surfaces can load and store: one, two or four channels.
constexpr image_format image_formats[] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_RED, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 2},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8},
    {GL_R32F, GL_RED, GL_FLOAT, 4},
    {GL_RG32F, GL_RG, GL_FLOAT, 8},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16},
};

const image_format* find_format(GLint internal_format)
{
    for (const image_format& format : image_formats)
        if (format.internal_format == internal_format)
            return &format;
    return nullptr;
}

// Writes the staging rows into the texture, leaving the unpack state as it was.
void upload_staging(const cuda_graphics_resource_record& record)
{
    GLint bound = 0;
    GLint row_length = 0;
    GLint alignment = 4;
    GLint skip_rows = 0;
    GLint skip_pixels = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, record.staging);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(record.array.pitch / size_t(record.array.bytes_per_pixel)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTextureSubImage2D(record.name, 0, 0, 0, record.array.width, record.array.height, record.format,
                        record.type, nullptr);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(bound));
}

} // namespace

int cuda_graphics_gl_register_image(cuda_graphics_resource* resource, uint32_t image, unsigned target,
                                    unsigned flags)
{
    if (resource == nullptr)
        return fail(cuda_status::invalid_value);
    *resource = nullptr;
    if (!gl_context::has_current_render_context())
        return fail(cuda_status::invalid_graphics_context);
    if (image == 0 || !glIsTexture(image) || (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE))
        return fail(cuda_status::invalid_value);
    GLint internal_format = 0;
    GLint width = 0;
    GLint height = 0;
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_HEIGHT, &height);
    const image_format* format = find_format(internal_format);
    if (format == nullptr || width <= 0 || height <= 0)
        return fail(cuda_status::invalid_value);
    auto* record = new cuda_graphics_resource_record();
    record->is_image = true;
    record->name = image;
    record->target = target;
    record->format = format->format;
    record->type = format->type;
    record->array.width = width;
    record->array.height = height;
    record->array.bytes_per_pixel = format->bytes_per_pixel;
    const size_t row = size_t(width) * size_t(format->bytes_per_pixel);
    record->array.pitch = (row + pitch_alignment - 1) / pitch_alignment * pitch_alignment;
    glCreateBuffers(1, &record->staging);
    glNamedBufferStorage(record->staging, GLsizeiptr(record->array.pitch * size_t(height)), nullptr,
                         GL_MAP_WRITE_BIT | GL_MAP_READ_BIT);
    (void)flags;
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        registry().insert(record);
    }
    *resource = record;
    return cuda_status::success;
}

int cuda_graphics_gl_register_buffer(cuda_graphics_resource* resource, uint32_t buffer, unsigned flags)
{
    if (resource == nullptr)
        return fail(cuda_status::invalid_value);
    *resource = nullptr;
    if (!gl_context::has_current_render_context())
        return fail(cuda_status::invalid_graphics_context);
    if (buffer == 0 || !glIsBuffer(buffer))
        return fail(cuda_status::invalid_value);
    (void)flags;
    auto* record = new cuda_graphics_resource_record();
    record->name = buffer;
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        registry().insert(record);
    }
    *resource = record;
    return cuda_status::success;
}

int cuda_graphics_unregister_resource(cuda_graphics_resource resource)
{
    {
        std::lock_guard<std::mutex> lock(registry_mutex());
        if (resource == nullptr || registry().erase(resource) == 0)
            return fail(cuda_status::invalid_resource_handle);
    }
    if (gl_context::has_current_render_context())
    {
        if (resource->mapped && resource->is_image)
            glUnmapNamedBuffer(resource->staging);
        if (resource->staging != 0)
            glDeleteBuffers(1, &resource->staging);
    }
    delete resource;
    return cuda_status::success;
}

int cuda_graphics_map_resources(int count, cuda_graphics_resource* resources)
{
    if (count <= 0 || resources == nullptr)
        return fail(cuda_status::invalid_value);
    if (!gl_context::has_current_render_context())
        return fail(cuda_status::invalid_graphics_context);
    for (int i = 0; i < count; ++i)
    {
        if (!is_registered(resources[i]))
            return fail(cuda_status::invalid_resource_handle);
        if (resources[i]->mapped)
            return fail(cuda_status::already_mapped);
    }
    for (int i = 0; i < count; ++i)
    {
        cuda_graphics_resource record = resources[i];
        if (record->is_image)
        {
            const GLsizeiptr size = GLsizeiptr(record->array.pitch * size_t(record->array.height));
            record->array.data = static_cast<uint8_t*>(
                glMapNamedBufferRange(record->staging, 0, size, GL_MAP_WRITE_BIT | GL_MAP_READ_BIT));
            if (record->array.data == nullptr)
                return fail(cuda_status::invalid_value);
        }
        record->mapped = true;
    }
    return cuda_status::success;
}

int cuda_graphics_unmap_resources(int count, cuda_graphics_resource* resources)
{
    if (count <= 0 || resources == nullptr)
        return fail(cuda_status::invalid_value);
    if (!gl_context::has_current_render_context())
        return fail(cuda_status::invalid_graphics_context);
    for (int i = 0; i < count; ++i)
    {
        if (!is_registered(resources[i]))
            return fail(cuda_status::invalid_resource_handle);
        if (!resources[i]->mapped)
            return fail(cuda_status::not_mapped);
    }
    for (int i = 0; i < count; ++i)
    {
        cuda_graphics_resource record = resources[i];
        if (record->is_image)
        {
            glUnmapNamedBuffer(record->staging);
            record->array.data = nullptr;
            upload_staging(*record);
        }
        record->mapped = false;
    }
    return cuda_status::success;
}

int cuda_graphics_sub_resource_get_mapped_array(cuda_array* array, cuda_graphics_resource resource,
                                                unsigned index, unsigned level)
{
    if (array == nullptr)
        return fail(cuda_status::invalid_value);
    *array = nullptr;
    if (!is_registered(resource))
        return fail(cuda_status::invalid_resource_handle);
    if (!resource->mapped)
        return fail(cuda_status::not_mapped);
    if (!resource->is_image || index != 0 || level != 0)
        return fail(cuda_status::invalid_value);
    *array = &resource->array;
    return cuda_status::success;
}

int cuda_graphics_resource_get_mapped_pointer(uint32_t* buffer, size_t* size, cuda_graphics_resource resource)
{
    if (buffer == nullptr)
        return fail(cuda_status::invalid_value);
    *buffer = 0;
    if (!is_registered(resource))
        return fail(cuda_status::invalid_resource_handle);
    if (!resource->mapped)
        return fail(cuda_status::not_mapped);
    if (resource->is_image)
        return fail(cuda_status::invalid_value);
    *buffer = resource->name;
    if (size != nullptr)
    {
        GLint64 bytes = 0;
        glGetNamedBufferParameteri64v(resource->name, GL_BUFFER_SIZE, &bytes);
        *size = size_t(bytes);
    }
    return cuda_status::success;
}

namespace
{

// One side of a copy: its first byte and the distance between its rows.
struct copy_side
{
    uint8_t* first = nullptr;
    size_t pitch = 0;
};

bool resolve_side(cuda_memory_type type, const void* host, uint64_t device, cuda_array array, size_t pitch,
                  size_t x, size_t y, size_t width, size_t height, copy_side& side)
{
    if (width == 0 || height == 0)
        return false;
    switch (type)
    {
    case cuda_memory_type::host:
    case cuda_memory_type::device:
    {
        const void* base = type == cuda_memory_type::host ? host : reinterpret_cast<const void*>(device);
        if (base == nullptr || pitch < x + width)
            return false;
        side.first = static_cast<uint8_t*>(const_cast<void*>(base)) + y * pitch + x;
        side.pitch = pitch;
        return true;
    }
    case cuda_memory_type::array:
    {
        if (array == nullptr || array->data == nullptr)
            return false;
        const size_t row = size_t(array->width) * size_t(array->bytes_per_pixel);
        if (x + width > row || y + height > size_t(array->height))
            return false;
        side.first = array->data + y * array->pitch + x;
        side.pitch = array->pitch;
        return true;
    }
    }
    return false;
}

} // namespace

int cu_memcpy_2d(const cuda_memcpy_2d& copy)
{
    copy_side from;
    copy_side to;
    if (!resolve_side(copy.src_memory_type, copy.src_host, copy.src_device, copy.src_array, copy.src_pitch,
                      copy.src_x_in_bytes, copy.src_y, copy.width_in_bytes, copy.height, from) ||
        !resolve_side(copy.dst_memory_type, copy.dst_host, copy.dst_device, copy.dst_array, copy.dst_pitch,
                      copy.dst_x_in_bytes, copy.dst_y, copy.width_in_bytes, copy.height, to))
        return fail(cuda_status::invalid_value);
    for (size_t row = 0; row < copy.height; ++row)
        std::memcpy(to.first + row * to.pitch, from.first + row * from.pitch, copy.width_in_bytes);
    return cuda_status::success;
}

int cuda_get_last_error()
{
    const int status = last_error;
    last_error = cuda_status::success;
    return status;
}

const char* cuda_get_error_string(int status)
{
    return cuda_status_text(status);
}

} // namespace krel::gl
