#pragma once

#include "krel/gl/gl_vbo.h"
#include "krel/gl/gl_vertex_formats.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace krel::gl
{

// An array of vertices of one layout, drawn through the fixed-function
// client arrays of the compatibility profile. The vertices live either in
// main memory (the client store, whose address is handed to GL at each draw)
// or in a gl_vbo (the buffer store), chosen at construction.
//
// Two ways to fill it: update() with a vector, or init() once for a count and
// then map_buffer(), write, unmap_buffer() every frame. Draws need the GL
// context current; the client store draws correctly only while no array
// buffer is bound, and the buffer store leaves none bound.
template <typename T>
class gl_vertex_array
{
public:
    explicit gl_vertex_array(bool use_vbo = false);
    // A copy of the same store kind and count: the client store copies the
    // vertices, a buffer store gets a new buffer whose contents are undefined
    // until the next update.
    gl_vertex_array(const gl_vertex_array& other);
    gl_vertex_array& operator=(const gl_vertex_array&) = delete;
    ~gl_vertex_array() = default;

    // Sets the vertex count and makes room for it. A buffer store makes a new
    // buffer (false, and count 0, when that fails); a count of 0 keeps the
    // previous buffer. The client store resizes in place (new vertices zero).
    bool init(uint32_t count, unsigned usage);
    // Replaces the contents; an empty vector changes nothing.
    void update(const std::vector<T>& vertices, unsigned usage);
    // The address through which `size()` vertices are written; null for a
    // buffer store without a buffer.
    T* map_buffer();
    void unmap_buffer();
    void draw(unsigned mode);
    // Draws `count` vertices from `first`; a range that does not lie inside
    // the array draws nothing.
    void draw_arrays(unsigned mode, uint32_t first, uint32_t count);
    // Draws by 32-bit indices in main memory. Indices that do not lie inside
    // the array are reported and draw nothing.
    void draw_elements(unsigned mode, const std::vector<uint32_t>& indices);
    // Binds the buffer (buffer store) and points the layout's client arrays.
    void enable_pointers();

    int32_t size() const { return size_; }
    bool uses_vbo() const { return use_vbo_; }
    bool is_mapped() const { return buffer_mapped_; }
    const std::shared_ptr<gl_vbo>& get_vbo() const { return vbo_; }
    // The client store's first vertex (null for the buffer store).
    const T* data() const { return data_; }

    // How update() fills a buffer store: 0 through map_buffer, 1 by
    // re-specifying the store, 2 (the default) by one sub-data upload.
    static int update_mode;

private:
    void disable_pointers();

    bool buffer_mapped_ = false;
    int32_t size_ = 0;
    bool use_vbo_ = false;
    uint32_t usage_ = ~0u;
    std::shared_ptr<gl_vbo> vbo_;
    T* data_ = nullptr;
    std::vector<T> vertices_;
};

template <typename T>
int gl_vertex_array<T>::update_mode = 2;

extern template class gl_vertex_array<gl_vertex_v2f>;
extern template class gl_vertex_array<gl_vertex_v3f>;
extern template class gl_vertex_array<gl_vertex_t2f_v2f>;
extern template class gl_vertex_array<gl_vertex_t2f_v3f>;
extern template class gl_vertex_array<gl_vertex_c4f_v2f>;
extern template class gl_vertex_array<gl_vertex_c4f_v3f>;
extern template class gl_vertex_array<gl_vertex_t2f_n3f_v3f>;
extern template class gl_vertex_array<gl_vertex_c4f_t2f_v3f>;
extern template class gl_vertex_array<gl_vertex_c4f_n3f_v3f>;

} // namespace krel::gl
