#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/threading/semaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct __GLsync;

namespace krel::gl
{

// How long the pixel-buffer uploads wait for each other: a wait on a fence, a
// write buffer or an upload runs in slices of `slice_ms` (each expired slice
// is logged) and gives up after `limit_ms`, so that no producer, consumer or
// upload thread waits for ever on work that never comes.
struct upload_wait_limits
{
    int64_t slice_ms = 1000;
    int64_t limit_ms = 5000;
};
upload_wait_limits get_upload_wait_limits();
void set_upload_wait_limits(const upload_wait_limits& limits);

// Buffers whose byte size does not fit the size field (32 bits) are refused.
inline constexpr uint64_t max_pbo_buffer_size = 0xFFFFFFFFull;

// A set of N pixel-unpack buffers of one size, persistently mapped or not,
// each with a fence slot that guards it while the GPU reads from it. Made and
// recycled by the texture manager (allocate_pbo, release_pbo); held through
// shared pointers. The destructor deletes the buffers and any fence still
// held, with a context of the share group current.
class pbo_buffers
{
  public:
    explicit pbo_buffers(uint32_t count);
    ~pbo_buffers();
    pbo_buffers(const pbo_buffers&) = delete;
    pbo_buffers& operator=(const pbo_buffers&) = delete;

    // The buffer's GL name; 0 (and an assertion) for an invalid set or index.
    uint32_t buffer_id(int32_t index) const;
    // Waits until the GPU has passed the buffer's fence, then deletes it; true
    // when it had to wait. An empty slot returns false at once; a fence that
    // does not signal within the wait limit is kept and the wait gives up
    // (logged), returning false.
    bool wait_fence(int32_t index);
    // Fences the GPU work issued so far in the current context into the
    // buffer's slot (replacing a fence still there) and flushes the context,
    // so that a wait in another context ends.
    void set_fence(int32_t index);
    bool has_fence(int32_t index) const;

    uint32_t get_count() const { return uint32_t(buffer_ids_.size()); }
    uint32_t get_size() const { return size_; }
    // Bytes held: count x size.
    uint64_t byte_size() const { return uint64_t(buffer_ids_.size()) * uint64_t(size_); }
    bool is_valid() const { return valid_; }
    bool is_persistent() const { return persistent_; }

    uint32_t size_ = 0;
    std::vector<uint32_t> buffer_ids_;
    std::vector<uint8_t*> buffer_ptrs_;
    std::vector<__GLsync*> fences_;
    bool valid_ = false;
    bool persistent_ = false;
};

// The multi-buffered texture uploader: one pbo_buffers set and one rectangle
// texture per buffer. A producer asks for a write buffer, fills it with one
// frame, releases it and asks for the upload; the buffer's texture then holds
// the frame. Uploads run on the caller's thread (which needs a context) or,
// in asynchronous mode, on the texture manager's upload thread, so that the
// producer needs no context at all.
//
// Frame by frame with N buffers: buffer i is written while the textures of the
// others hold earlier frames; put_data uploads buffer i into texture i; the
// next get_write_buffer moves on to buffer i + 1 mod N and makes i the
// previous buffer, the last complete frame.
//
// Every member takes the uploader's recursive mutex; failures are reported
// through the assertion handler and logged under "texture_pbo".
class pbo
{
  public:
    pbo();
    ~pbo();
    pbo(const pbo&) = delete;
    pbo& operator=(const pbo&) = delete;

    // Uploads through the upload thread; set before init.
    void set_async(bool async);
    bool is_async() const { return async_.load(); }

    // Takes a set of gpu_pbo_num_buffers (at least 2) buffers of
    // `buffer_size` bytes from the texture manager and sizes one texture per
    // buffer. False, with nothing changed, for a size of 0 or beyond
    // max_pbo_buffer_size, or when the buffers cannot be made (the uploader
    // is then left empty).
    bool init(int32_t width, int32_t height, uint64_t buffer_size, unsigned internal_format);
    // Moves on to the next buffer and hands out its write pointer (mapping it
    // unless the set is persistent); null when the uploader has no set or the
    // mapping failed. Each call releases the write-buffer semaphore once.
    uint8_t* get_write_buffer();
    // Waits until a write buffer has been handed out, then returns it; null
    // when none came within the wait limit (logged).
    uint8_t* wait_write_buffer();
    // Where the frame's pixels start inside the write buffer; reset to 0 by
    // get_write_buffer.
    void set_data_offset(int64_t offset);
    // Texels between the starts of two rows of the frame in the buffer, when
    // the upload takes fewer than a whole row (a frame cropped to the
    // framebuffer limit); 0: the upload's own width.
    void set_row_length(int32_t texels);
    // Ends the writing of a mapped buffer (unmaps it); nothing for a
    // persistent set.
    void release_write_buffer();
    // Uploads the current buffer into its texture (the pixel pointer is
    // ignored): at once, or through the upload thread in asynchronous mode.
    // Nothing is uploaded before a frame was written.
    void put_data(int32_t width, int32_t height, const void* ignored, unsigned format,
                  unsigned internal_format, unsigned type);
    // The texture of the current and of the previous buffer; in asynchronous
    // mode the current context's GPU first waits for its upload. An empty
    // texture (and an assertion) before init.
    texture_rectangle& get_current_texture();
    texture_rectangle& get_previous_texture();
    // The current buffer's texture, without waiting for its upload: for its
    // size and format.
    const texture_rectangle& get_texture() const;
    // A set exists and every buffer has a name.
    bool is_valid() const;
    bool is_write_buffer_locked() const;
    // Hands the set back to the texture manager and the textures' storage to
    // its pool; nothing while a mapped write buffer is out.
    void destroy();

    // Bytes of each buffer and their number; 0 without a set.
    uint64_t get_buffer_size() const;
    uint32_t get_buffer_count() const;
    int32_t get_current_index() const;
    int32_t get_previous_index() const;
    // Whether the buffer set was made persistently mapped.
    bool is_persistent() const;

    std::recursive_mutex& get_mutex() const { return mutex_; }

  private:
    friend class tex_manager;

    // Uploads buffer `index` into its texture (`offset` into the buffer, rows
    // `row_length` texels apart) and fences the upload; the mutex is held.
    void upload_buffer(int32_t index, int32_t width, int32_t height, int64_t offset, int32_t row_length,
                       unsigned format, unsigned internal_format, unsigned type, bool fence_texture);
    // A frame that could not be uploaded: hands the producer the write buffer
    // it had (the frame is dropped) so that its wait ends.
    void release_producer();
    texture_rectangle& texture_at(int32_t index);
    const texture_rectangle& texture_at(int32_t index) const;

    std::vector<std::unique_ptr<texture_rectangle>> textures_;
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<pbo_buffers> pbo_buffers_;
    int32_t current_buffer_ = 0;
    int32_t previous_buffer_ = 0;
    uint8_t* write_buffer_ = nullptr;
    int64_t data_offset_ = 0;
    int32_t row_length_ = 0;
    bool write_buffer_locked_ = false;
    std::atomic<bool> async_{false};
    threading::semaphore write_semaphore_{0, 1};
    bool data_written_ = false;
    // What get_current_texture returns before init.
    texture_rectangle empty_texture_{false};
};

} // namespace krel::gl
