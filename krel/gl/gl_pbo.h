#pragma once

#include <cstdint>
#include <memory>

namespace krel::gl
{

// A pair of buffer objects of one target (GL_PIXEL_PACK_BUFFER for
// read-backs, GL_PIXEL_UNPACK_BUFFER for streaming uploads) used in turn. A
// map of an unpack buffer orphans it first, so that the CPU writes fresh
// storage while the GPU may still read the old one; pack buffers are never
// orphaned, so their read-back data survives the map. Main thread, with a
// context of the share group current.
class gl_pbo
{
  public:
    static std::shared_ptr<gl_pbo> create(int32_t size, unsigned usage, unsigned target,
                                          const void* initial_data);
    ~gl_pbo();
    gl_pbo(const gl_pbo&) = delete;
    gl_pbo& operator=(const gl_pbo&) = delete;

    // Binds the current buffer to the target; unbind binds 0.
    void bind();
    void unbind();
    // Maps the current buffer (GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE);
    // the pointer it is already mapped at, or null when the map fails.
    void* map(unsigned access);
    void unmap();
    // The other buffer becomes current.
    void next_buffer();
    int32_t get_size() const { return size_; }
    uint32_t get_buffer_id() const { return buffers_[current_]; }
    bool is_mapped() const { return mapped_ != nullptr; }

  private:
    gl_pbo() = default;

    uint32_t buffers_[2] = {0, 0};
    int32_t current_ = 0;
    int32_t size_ = 0;
    unsigned target_ = 0;
    unsigned usage_ = 0;
    void* mapped_ = nullptr;
    // The buffer that is mapped (the current one may have moved on since).
    int32_t mapped_index_ = 0;
};

} // namespace krel::gl
