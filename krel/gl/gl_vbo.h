#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace krel::gl
{

// A GL array buffer holding vertices in GPU memory, reached only through the
// shared handle create() returns. When the last handle goes the name is not
// deleted but queued on a process-wide list, which the user-interface frame
// empties (delete_pending): destroying a buffer never needs a GL context, and
// the last handle may go on any thread (the list is locked).
class gl_vbo
{
  public:
    // A buffer of exactly `bytes` bytes with the usage hint, filled from
    // `data` when given. Empty (with "gl_vbo::create() failed." logged and no
    // name left behind) when GL reports an error. Needs a current context.
    static std::shared_ptr<gl_vbo> create(int32_t bytes, unsigned usage, const void* data);

    ~gl_vbo();
    gl_vbo(const gl_vbo&) = delete;
    gl_vbo& operator=(const gl_vbo&) = delete;

    void bind();
    // Binds no array buffer.
    void unbind();
    // Binds the buffer (unless it is bound already) and maps it; null when GL
    // refuses. The buffer stays bound.
    void* map(unsigned access);
    // Unmaps whatever is bound to GL_ARRAY_BUFFER and binds 0.
    void unmap();
    uint32_t get_name() const { return name_; }
    int32_t get_size() const { return size_; }

    // The names waiting for deletion, oldest first (a copy).
    static std::vector<uint32_t> pending_deletions();
    // Deletes every pending name, one call each, in order.
    static void delete_pending();
    // The same, then frees the list itself (shutdown).
    static void destroy_pending();

  private:
    gl_vbo(uint32_t name, int32_t size) : name_(name), size_(size) {}

    uint32_t name_;
    int32_t size_;
};

} // namespace krel::gl
