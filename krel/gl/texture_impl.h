#pragma once

#include "krel/gl/gl_fence_sync.h"
#include "krel/picture.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace krel::gl
{

// The GL texture behind one or more texture objects: its name, target,
// internal format and size, and the fence an upload on another thread leaves
// in it. Always held through shared ownership; the name lives as long as the
// last owner. Fields are public: the texture family and the texture manager
// work on them directly.
class shared_texture
{
  public:
    shared_texture(unsigned target, bool managed);
    virtual ~shared_texture();
    shared_texture(const shared_texture&) = delete;
    shared_texture& operator=(const shared_texture&) = delete;

    // Lets go of the GL name: deleted at once (unmanaged), handed to the
    // texture manager's pool (managed, recyclable, recycler on, not 1D or
    // 3D), or queued for deletion at the manager's next collection. Then the
    // record is unallocated; format, depth and fence stay.
    void release_data();
    // Bytes of the storage: bits per pixel / 8 x width x height x depth.
    uint64_t byte_size() const;

    bool valid_ = false;
    bool recyclable_ = true;
    bool managed_ = false;
    unsigned target_ = 0;
    unsigned format_;
    uint32_t id_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t depth_ = 0;
    // Set on the uploading thread, waited on and deleted on the drawing one:
    // every use of the fence holds fence_mutex_.
    std::mutex fence_mutex_;
    gl_fence_sync fence_;
};

// Kind codes of the texture family.
enum texture_kind : int32_t
{
    texture_kind_2d = 1,
    texture_kind_3d = 2,
    texture_kind_rectangle = 4,
    texture_kind_indexed = 7,
    texture_kind_ui = 8,
};

// A GPU image: a small value that shares one shared_texture record with its
// copies. No GL call happens before the texture is first bound or given
// storage. Managed textures are known to the texture manager, which recycles
// their storage when the last owner lets go.
//
// All GL operations need a context current on the calling thread; drawing,
// copies and read-backs run on the main thread.
class texture
{
  public:
    virtual ~texture();

    virtual int32_t get_kind() const = 0;
    virtual bool is_kind_of(int32_t kind) const { return false; }
    // Storage request and upload (see allocate). `pixels` may be null: then
    // storage is made without data, or, with force_upload on a rectangle
    // kind, the upload reads the bound pixel-unpack buffer from offset 0.
    virtual void put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                          unsigned internal_format, unsigned type, bool force_upload) = 0;
    // Draws the texture over (x, y) to (x + width, y + height) in the current
    // matrices; `normalised` wraps the draw in a 0..1 orthographic
    // projection; `rotate` exchanges the texture axes; `vertices_only`
    // (rectangle kinds) emits the four vertices inside the caller's
    // glBegin/glEnd without drawing.
    virtual void draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
                      bool rotate) const = 0;
    // Makes this texture a copy of `source` (its size and internal format) by
    // drawing it through a temporary framebuffer.
    virtual void cpy_from_tex(const texture& source) {}
    virtual void set_texture_matrix(bool reset) {}
    virtual void reset_texture_matrix() {}

    // A new object of this one's class sharing the record (owned by the
    // caller); null for a kind code outside the family.
    texture* clone() const;
    // Gives this object a new unallocated record, leaving other owners of the
    // old one untouched.
    void reset_shared_data();
    // Exchanges the GL data (and the flip flag) of two textures of one
    // target; each object keeps its own registration. Textures of other
    // targets are reported and left as they are.
    void swap(texture& other);

    // Binds the texture, making its GL name first when the record has none.
    void bind() const;
    void enable() const;
    void unbind() const;
    void set_parameter(unsigned pname, int32_t value) const;
    bool generate_mipmaps() const;

    // Storage request for the two-dimensional targets: reuses matching
    // storage (uploading when there are pixels or force_upload), takes
    // recycled storage from the texture manager when it can, else makes new
    // storage. Always leaves linear filtering and clamp-to-edge wrapping.
    void allocate(int32_t width, int32_t height, int32_t depth, unsigned format, unsigned internal_format,
                  unsigned type, const void* pixels, bool force_upload);
    // Unless the storage already has this size and format, makes it (no data).
    void ensure_size(int32_t width, int32_t height, unsigned internal_format);

    int32_t get_width() const;
    int32_t get_height() const;
    int32_t get_depth() const;
    unsigned get_format() const;
    uint32_t get_id() const;
    bool is_valid() const;
    void set_width(int32_t width);
    void set_height(int32_t height);
    void set_recyclable(bool recyclable);
    bool is_rectangle() const;
    bool has_alpha() const;
    bool is_ldr() const;
    uint64_t byte_size() const;
    unsigned get_target() const { return target_; }
    bool is_data_valid() const { return data_valid_; }
    const std::shared_ptr<shared_texture>& get_shared_data() const { return data_; }

    // Fences the work issued so far in the current context into the record
    // (the producer's side of an upload on another thread). A fence that is
    // still pending is waited for on the GPU first, so the new fence covers
    // both uploads.
    void sync_set();
    // Makes the current context's GPU wait for the record's fence and deletes
    // it; false when there was none.
    bool sync_wait();

    // Reads a region of the current read framebuffer into an RGB picture
    // (replaced by one of the region's size when it does not fit). `format`
    // must give three bytes per pixel.
    static void read_pixels_to_picture(int32_t x, int32_t y, int32_t width, int32_t height,
                                       picture_rgb8& picture, unsigned format);
    static void read_pixels_to_memory(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                                      unsigned format, unsigned type);

    // Frees the process-wide drawing objects of the family (the rectangle
    // core-path quad); the next draw makes them again. Shutdown, with a
    // context of the share group current.
    static void release_shared_quads();

    bool flipped_ = false;

  protected:
    texture(unsigned target, bool managed);
    texture(const texture& other);
    texture& operator=(const texture& other);
    // Takes the texture out of the manager's registry when its record is managed.
    void unregister();

    unsigned target_;
    std::shared_ptr<shared_texture> data_;
    bool data_valid_ = false;
};

class texture_2d : public texture
{
  public:
    explicit texture_2d(bool managed);
    texture_2d(const texture_2d& other) = default;
    texture_2d& operator=(const texture_2d&) = delete;
    ~texture_2d() override;

    int32_t get_kind() const override { return texture_kind_2d; }
    bool is_kind_of(int32_t kind) const override { return kind == texture_kind_2d; }
    void put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                  unsigned internal_format, unsigned type, bool force_upload) override;
    void draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
              bool rotate) const override;
    void cpy_from_tex(const texture& source) override;
    void set_texture_matrix(bool reset) override;
    void reset_texture_matrix() override;
};

class texture_ui : public texture_2d
{
  public:
    explicit texture_ui(bool managed);
    texture_ui(const texture_ui& other) = default;

    int32_t get_kind() const override { return texture_kind_ui; }
    bool is_kind_of(int32_t kind) const override
    {
        return kind == texture_kind_ui || kind == texture_kind_2d;
    }

    // The stored size divided by the user-interface scale.
    int32_t get_scaled_width() const;
    int32_t get_scaled_height() const;
    void set_scale(int32_t scale) { scale_ = scale; }
    int32_t get_scale() const { return scale_; }

  private:
    int32_t scale_ = 1;
};

class texture_3d : public texture
{
  public:
    explicit texture_3d(bool managed);
    texture_3d(const texture_3d& other) = default;
    texture_3d& operator=(const texture_3d&) = delete;

    int32_t get_kind() const override { return texture_kind_3d; }
    bool is_kind_of(int32_t kind) const override { return kind == texture_kind_3d; }
    // A one-slice volume.
    void put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                  unsigned internal_format, unsigned type, bool force_upload) override;
    // Volume storage (made when the size or format differs) and the upload of
    // `slice_count` slices from slice `z_offset`.
    void put_data(int32_t width, int32_t height, int32_t depth, int32_t z_offset, int32_t slice_count,
                  const void* pixels, unsigned format, unsigned internal_format, unsigned type);
    void ensure_size(int32_t width, int32_t height, int32_t depth, unsigned internal_format);
    void draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
              bool rotate) const override
    {
    }
    void set_texture_matrix(bool reset) override;
    void reset_texture_matrix() override;
};

class texture_rectangle : public texture
{
  public:
    explicit texture_rectangle(bool managed);
    texture_rectangle(const texture_rectangle& other) = default;
    texture_rectangle& operator=(const texture_rectangle& other);
    // Shares the record of a texture of any kind (its target included).
    texture_rectangle& operator=(const texture& other);
    ~texture_rectangle() override;

    int32_t get_kind() const override { return texture_kind_rectangle; }
    bool is_kind_of(int32_t kind) const override { return kind == texture_kind_rectangle; }
    void put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                  unsigned internal_format, unsigned type, bool force_upload) override;
    void draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
              bool rotate) const override;
    void cpy_from_tex(const texture& source) override;
    // Texture coordinates 0..1 address the whole rectangle in texels,
    // mirrored vertically for a flipped texture.
    void set_texture_matrix(bool reset) override;
    void reset_texture_matrix() override;
    // Copies a region of the current read framebuffer into the texture.
    void read_gl_buffer(int32_t x, int32_t y, int32_t width, int32_t height, unsigned internal_format,
                        unsigned format, unsigned type);

    // Draws through a vertex-array object with buffers (for shaders reading
    // attributes 0 and 1) instead of client arrays.
    bool use_core_path_ = false;
};

// A rectangle texture with three integers of its producer's, copied along.
class texture_indexed : public texture_rectangle
{
  public:
    explicit texture_indexed(bool managed) : texture_rectangle(managed) {}
    texture_indexed(const texture_indexed& other) = default;

    int32_t get_kind() const override { return texture_kind_indexed; }
    bool is_kind_of(int32_t kind) const override
    {
        return kind == texture_kind_indexed || kind == texture_kind_rectangle;
    }

    int32_t index_[3] = {0, 0, 0};
};

} // namespace krel::gl
