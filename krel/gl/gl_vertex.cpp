#include "krel/gl/gl_vertex.h"

#include "krel/gl/gl_profiler_scope.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>

#include <climits>
#include <cstring>

namespace krel::gl
{

namespace
{

constexpr const char* vertex_source = "krel/gl/gl_vertex";

void disable_all_client_states()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

} // namespace

template <typename T>
gl_vertex_array<T>::gl_vertex_array(bool use_vbo) : use_vbo_(use_vbo)
{
}

template <typename T>
gl_vertex_array<T>::gl_vertex_array(const gl_vertex_array& other) : use_vbo_(other.use_vbo_)
{
    init(uint32_t(other.size_), GL_STREAM_DRAW);
    if (!use_vbo_ && other.data_ != nullptr && data_ != nullptr)
        std::memcpy(static_cast<void*>(data_), other.data_, size_t(size_) * sizeof(T));
}

template <typename T>
bool gl_vertex_array<T>::init(uint32_t count, unsigned usage)
{
    gl_profiler_scope scope("vbo_resize/init");
    size_ = int32_t(count);
    if (use_vbo_)
    {
        if (count != 0)
        {
            gl_profiler_scope create_scope("gl_vbo::create");
            // A byte size past the 32-bit range would wrap into a small buffer
            // that the vertex count then overruns: treat it as a failed creation.
            const uint64_t bytes = uint64_t(count) * sizeof(T);
            vbo_ = bytes <= uint64_t(INT32_MAX) ? gl_vbo::create(int32_t(bytes), usage, nullptr)
                                                : std::shared_ptr<gl_vbo>();
            usage_ = usage;
        }
        if (!vbo_)
        {
            size_ = 0;
            return false;
        }
        return true;
    }
    gl_profiler_scope reallocate_scope("reallocate memory");
    vertices_.resize(count);
    data_ = vertices_.data();
    return true;
}

template <typename T>
void gl_vertex_array<T>::update(const std::vector<T>& vertices, unsigned usage)
{
    if (vertices.empty())
        return;
    gl_profiler_scope scope("gl_vertex::update");
    const int32_t count = int32_t(vertices.size());
    if (size_ != count || usage != usage_)
    {
        gl_profiler_scope init_scope("init", false);
        init(uint32_t(vertices.size()), usage);
    }
    const size_t bytes = vertices.size() * sizeof(T);
    if (use_vbo_ && update_mode != 0)
    {
        if (!vbo_)
            return;
        if (update_mode == 1)
        {
            gl_profiler_scope data_scope("buffer_data");
            glNamedBufferData(vbo_->get_name(), GLsizeiptr(bytes), vertices.data(), usage_);
        }
        else
        {
            gl_profiler_scope data_scope("buffer_sub_data");
            glNamedBufferSubData(vbo_->get_name(), 0, GLsizeiptr(bytes), vertices.data());
        }
        return;
    }
    T* target = nullptr;
    {
        gl_profiler_scope map_scope("map_buffer", false);
        target = map_buffer();
    }
    {
        gl_profiler_scope convert_scope("convert buffer", false);
        // A failed buffer leaves the store smaller than the vector: copy only
        // what it holds.
        if (target != nullptr && size_ > 0)
            std::memcpy(static_cast<void*>(target), vertices.data(), size_t(size_) * sizeof(T));
    }
    gl_profiler_scope unmap_scope("unmap_buffer", false);
    unmap_buffer();
}

template <typename T>
T* gl_vertex_array<T>::map_buffer()
{
    gl_profiler_scope scope("gl_vertex::map_buffer");
    report_assertion(!buffer_mapped_, "!buffer_mapped_", vertex_source, __LINE__,
                     "gl_vertex_array::map_buffer : a buffer is already mapped");
    buffer_mapped_ = true;
    if (use_vbo_)
        return vbo_ ? static_cast<T*>(vbo_->map(GL_READ_WRITE)) : nullptr;
    return data_;
}

template <typename T>
void gl_vertex_array<T>::unmap_buffer()
{
    gl_profiler_scope scope("gl_vertex::unmap_buffer");
    report_assertion(buffer_mapped_, "buffer_mapped_", vertex_source, __LINE__,
                     "gl_vertex_array::unmap_buffer : no buffer was mapped");
    buffer_mapped_ = false;
    if (use_vbo_ && vbo_)
        vbo_->unmap();
}

template <typename T>
void gl_vertex_array<T>::draw(unsigned mode)
{
    gl_profiler_scope scope("gl_vertex::draw");
    draw_arrays(mode, 0, uint32_t(size_));
}

template <typename T>
void gl_vertex_array<T>::draw_arrays(unsigned mode, uint32_t first, uint32_t count)
{
    gl_profiler_scope scope("gl_vertex::draw_arrays()");
    report_assertion(!buffer_mapped_, "!buffer_mapped_", vertex_source, __LINE__,
                     "gl_vertex_array::draw_arrays : buffer is still mapped");
    // In 64 bits: a range near the top of the 32-bit space must not wrap
    // around into the array.
    if (count == 0 || uint64_t(first) + uint64_t(count) > uint64_t(size_ < 0 ? 0 : size_))
        return;
    {
        gl_profiler_scope disable_scope("disable_client_states");
        disable_all_client_states();
    }
    {
        gl_profiler_scope enable_scope("enable_pointers");
        enable_pointers();
    }
    {
        gl_profiler_scope shader_scope("enable_shader");
    }
    {
        gl_profiler_scope draw_scope("glDrawArrays");
        glDrawArrays(mode, GLint(first), GLsizei(count));
    }
    {
        gl_profiler_scope shader_scope("disable_shader");
    }
    gl_profiler_scope disable_scope("disable_pointers");
    disable_pointers();
}

template <typename T>
void gl_vertex_array<T>::draw_elements(unsigned mode, const std::vector<uint32_t>& indices)
{
    gl_profiler_scope scope("gl_vertex::draw_elements()");
    report_assertion(!buffer_mapped_, "!buffer_mapped_", vertex_source, __LINE__,
                     "gl_vertex_array::draw_elements : buffer is still mapped");
    if (indices.empty())
        return;
    // Every index must name a vertex of the array, or GL reads past it.
    bool inside = true;
    for (uint32_t index : indices)
        if (int64_t(index) >= int64_t(size_))
        {
            inside = false;
            break;
        }
    if (!report_assertion(inside, "index < size_", vertex_source, __LINE__,
                          "gl_vertex_array::draw_elements : index out of range"))
        return;
    disable_all_client_states();
    enable_pointers();
    glDrawElements(mode, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (T::color_offset >= 0)
        glDisableClientState(GL_COLOR_ARRAY);
    if (T::normal_offset >= 0)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (use_vbo_ && vbo_)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

template <typename T>
void gl_vertex_array<T>::enable_pointers()
{
    gl_profiler_scope scope("gl_vertex::enable_pointers()");
    const char* base = nullptr;
    if (use_vbo_)
    {
        if (vbo_)
            vbo_->bind();
    }
    else
    {
        base = reinterpret_cast<const char*>(data_);
    }
    constexpr GLsizei stride = GLsizei(sizeof(T));
    if constexpr (T::color_offset >= 0)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, stride, base + T::color_offset);
    }
    if constexpr (T::tex_coord_offset >= 0)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, base + T::tex_coord_offset);
    }
    if constexpr (T::normal_offset >= 0)
    {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, base + T::normal_offset);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(T::position_size, GL_FLOAT, stride, base + T::position_offset);
}

template <typename T>
void gl_vertex_array<T>::disable_pointers()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    if constexpr (T::tex_coord_offset >= 0)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if constexpr (T::color_offset >= 0)
        glDisableClientState(GL_COLOR_ARRAY);
    if constexpr (T::normal_offset >= 0)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (use_vbo_ && vbo_)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

template class gl_vertex_array<gl_vertex_v2f>;
template class gl_vertex_array<gl_vertex_v3f>;
template class gl_vertex_array<gl_vertex_t2f_v2f>;
template class gl_vertex_array<gl_vertex_t2f_v3f>;
template class gl_vertex_array<gl_vertex_c4f_v2f>;
template class gl_vertex_array<gl_vertex_c4f_v3f>;
template class gl_vertex_array<gl_vertex_t2f_n3f_v3f>;
template class gl_vertex_array<gl_vertex_c4f_t2f_v3f>;
template class gl_vertex_array<gl_vertex_c4f_n3f_v3f>;

} // namespace krel::gl
