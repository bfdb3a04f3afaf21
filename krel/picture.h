#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace krel
{

namespace detail
{
// Reports a failed picture check through the assertion handler (source
// krel/picture) and returns false.
bool picture_check(bool condition, const char* expression, unsigned line);
// Reports "!in_place_resize" ("Cannot resize in place") unless `ok`.
void report_packed_in_place(bool ok);
} // namespace detail

// The program-wide pixel buffer: rows one after the other, channels
// interleaved (red, green, blue, alpha). Pictures exchanged with OpenGL keep
// their rows bottom-up. The element count always fits a signed 32-bit value:
// sizes beyond it are refused.
template <typename T, int C> class picture
{
  public:
    using element_type = T;
    static constexpr int32_t channels = C;

    // True when a width x height picture has a size this type can hold.
    static bool fits(int64_t width, int64_t height)
    {
        return width >= 0 && height >= 0 && (width == 0 || height == 0 || height <= INT32_MAX / C / width);
    }

    picture() = default;
    // Allocates without initialising the elements.
    picture(int32_t width, int32_t height) { reset(width, height); }
    picture(const picture& other) { *this = other; }
    picture(picture&& other) noexcept { take(other); }
    ~picture() = default;

    picture& operator=(const picture& other)
    {
        std::unique_ptr<T[]> copy;
        const int64_t size = int64_t(other.width_) * other.height_ * C;
        if (size > 0 && other.data_)
        {
            copy.reset(new T[size_t(size)]);
            std::memcpy(copy.get(), other.data_.get(), size_t(size) * sizeof(T));
        }
        set_size(other.width_, other.height_);
        data_ = std::move(copy);
        return *this;
    }

    // Takes the other's pixels and leaves it 0 x 0; a picture moved onto
    // itself ends empty.
    picture& operator=(picture&& other) noexcept
    {
        if (&other == this)
        {
            set_size(0, 0);
            data_.reset();
            return *this;
        }
        take(other);
        return *this;
    }

    // A new, uninitialised width x height array (none for an empty size).
    // Negative or too large sizes, and a failed allocation, change nothing
    // and give false.
    bool reset(int32_t width, int32_t height)
    {
        if (!detail::picture_check(width >= 0 && height >= 0, "width >= 0 && height >= 0", __LINE__))
            return false;
        if (!detail::picture_check(fits(width, height), "(int64_t)width * height * depth_ <= INT32_MAX",
                                   __LINE__))
            return false;
        const int32_t size = width * height * C;
        std::unique_ptr<T[]> data;
        if (size > 0)
        {
            data.reset(new (std::nothrow) T[size_t(size)]);
            if (!data)
                return false;
        }
        set_size(width, height);
        data_ = std::move(data);
        return true;
    }

    void set_data(const T* picture_data)
    {
        if (picture_data == nullptr)
        {
            detail::picture_check(false, "picture_data != 0", __LINE__);
            return;
        }
        if (!data_)
            return;
        std::memcpy(data_.get(), picture_data, size_t(data_size_) * sizeof(T));
    }

    // Copies row after row from a buffer whose rows are `stride` elements apart.
    void set_data(const T* picture_data, int32_t stride)
    {
        if (picture_data == nullptr)
        {
            detail::picture_check(false, "picture_data != 0", __LINE__);
            return;
        }
        if (!data_)
            return;
        for (int32_t y = 0; y < height_; ++y)
            std::memcpy(data_.get() + int64_t(y) * row_size_, picture_data + int64_t(y) * stride,
                        size_t(row_size_) * sizeof(T));
    }

    void flip_vertical()
    {
        if (!data_)
            return;
        std::unique_ptr<T[]> row(new T[size_t(row_size_)]);
        const size_t bytes = size_t(row_size_) * sizeof(T);
        for (int32_t y = 0; y < height_ / 2; ++y)
        {
            T* top = data_.get() + int64_t(y) * row_size_;
            T* bottom = data_.get() + int64_t(height_ - 1 - y) * row_size_;
            std::memcpy(row.get(), top, bytes);
            std::memcpy(top, bottom, bytes);
            std::memcpy(bottom, row.get(), bytes);
        }
    }

    // Resamples in place: each new pixel is the mean of the 3 x 3 source
    // pixels around its source point (floor(x * W / new width), likewise
    // for y), clipped to the picture, truncated for integer elements.
    void resize(int32_t new_width, int32_t new_height)
    {
        if (!data_ || new_width <= 0 || new_height <= 0)
        {
            reset(new_width < 0 ? new_width : 0, new_height < 0 ? new_height : 0);
            return;
        }
        picture scaled;
        if (!scaled.reset(new_width, new_height))
            return;
        for (int32_t y = 0; y < new_height; ++y)
        {
            const int32_t sy = source_index(y, height_, new_height);
            const int32_t y0 = sy - 1 < 0 ? 0 : sy - 1;
            const int32_t y1 = sy + 1 > height_ - 1 ? height_ - 1 : sy + 1;
            for (int32_t x = 0; x < new_width; ++x)
            {
                const int32_t sx = source_index(x, width_, new_width);
                const int32_t x0 = sx - 1 < 0 ? 0 : sx - 1;
                const int32_t x1 = sx + 1 > width_ - 1 ? width_ - 1 : sx + 1;
                average_into(scaled.data_.get() + (int64_t(y) * new_width + x) * C, x0, y0, x1 + 1, y1 + 1);
            }
        }
        *this = std::move(scaled);
    }

    // Resamples into `target` (reset to the new size when it differs):
    // filter 0 takes the source pixel at (floor(x * W / new width), likewise
    // for y); filter 1 averages the window of half size floor(W / new width)
    // / 2 by floor(H / new height) / 2 around it, clipped to the picture;
    // filter 2 copies at the same size and otherwise averages the block of
    // floor(W / new width) x floor(H / new height) pixels whose top-left
    // corner it is, writing 0 where that block is empty (enlargement).
    void resize_to(picture& target, int32_t new_width, int32_t new_height, int32_t filter) const
    {
        if (&target == this || new_width < 0 || new_height < 0 || !data_)
            return;
        if (filter == 2 && new_width == width_ && new_height == height_)
        {
            target = *this;
            return;
        }
        if ((target.width_ != new_width || target.height_ != new_height || !target.data_) &&
            !target.reset(new_width, new_height))
            return;
        const int32_t block_w = new_width > 0 ? width_ / new_width : 0;
        const int32_t block_h = new_height > 0 ? height_ / new_height : 0;
        for (int32_t y = 0; y < new_height; ++y)
        {
            const int32_t sy = source_index(y, height_, new_height);
            for (int32_t x = 0; x < new_width; ++x)
            {
                const int32_t sx = source_index(x, width_, new_width);
                T* out = target.data_.get() + (int64_t(y) * new_width + x) * C;
                if (filter == 1)
                {
                    const int32_t hw = block_w / 2;
                    const int32_t hh = block_h / 2;
                    average_into(out, sx - hw < 0 ? 0 : sx - hw, sy - hh < 0 ? 0 : sy - hh,
                                 sx + hw + 1 > width_ ? width_ : sx + hw + 1,
                                 sy + hh + 1 > height_ ? height_ : sy + hh + 1);
                }
                else if (filter == 2)
                {
                    if (block_w == 0 || block_h == 0)
                        std::fill(out, out + C, T(0));
                    else
                        average_into(out, sx, sy, sx + block_w > width_ ? width_ : sx + block_w,
                                     sy + block_h > height_ ? height_ : sy + block_h);
                }
                else
                    std::memcpy(out, data_.get() + (int64_t(sy) * width_ + sx) * C, sizeof(T) * C);
            }
        }
    }

    // Fills the picture from a decoder's frame buffer of `length` bytes
    // holding width x height pixels: either exactly that many, or rows padded
    // to width' x height' pixels, the smallest multiples of `alignment` (0
    // counts as 1) not below the sizes. Any other length changes nothing.
    bool set_from_buffer(const uint8_t* bytes, int64_t length, int32_t width, int32_t height,
                         int32_t alignment) requires(std::is_same_v<T, uint8_t>)
    {
        if (bytes == nullptr)
            return detail::picture_check(false, "picture_data != 0", __LINE__);
        if (width < 0 || height < 0 || !fits(width, height))
            return false;
        const int64_t a = alignment > 1 ? alignment : 1;
        const int64_t exact = int64_t(width) * height * C;
        const int64_t padded_width = (int64_t(width) + a - 1) / a * a;
        const int64_t padded_height = (int64_t(height) + a - 1) / a * a;
        const bool whole = length == exact;
        if (!whole && !(length > exact && length == padded_width * padded_height * C))
            return false;
        if ((width_ != width || height_ != height || (!data_ && exact > 0)) && !reset(width, height))
            return false;
        if (exact == 0)
            return true;
        if (whole || padded_width == width)
            std::memcpy(data_.get(), bytes, size_t(exact));
        else
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(data_.get() + int64_t(y) * row_size_, bytes + int64_t(y) * padded_width * C,
                            size_t(row_size_));
        return true;
    }

    // For a picture whose bytes hold packed 4:2:2 video (each row width / 2
    // groups of 4 bytes): the target becomes an RGB8 picture of the new size
    // (zero-filled when its size changes) whose rows hold new width / 2
    // groups, each the bytewise truncated mean of the source block of
    // floor((W / 2) / (new width / 2)) groups by floor(H / new height) rows
    // at its source position; indices past an edge are mirrored back, an
    // empty block gives zeros. Resizing into itself at another size is
    // refused.
    void resize_packed_to(picture& target, int32_t new_width, int32_t new_height) const
        requires(std::is_same_v<T, uint8_t>&& C == 3)
    {
        const bool same_size = new_width == width_ && new_height == height_;
        if (&target == this)
        {
            const bool in_place_resize = !same_size;
            detail::report_packed_in_place(!in_place_resize);
            return;
        }
        if (same_size)
        {
            target = *this;
            return;
        }
        if (new_width < 0 || new_height < 0 || !data_)
            return;
        if (target.width_ != new_width || target.height_ != new_height || !target.data_)
        {
            if (!target.reset(new_width, new_height))
                return;
            if (target.data_)
                std::memset(target.data_.get(), 0, size_t(target.data_size_));
        }
        const int64_t groups = width_ / 2;
        const int64_t new_groups = new_width / 2;
        if (new_groups == 0 || new_height == 0)
            return;
        const int64_t block_w = groups / new_groups;
        const int64_t block_h = height_ / new_height;
        const auto mirror = [](int64_t i, int64_t n)
        {
            if (i >= n)
                i = 2 * n - 1 - i;
            return i < 0 ? int64_t(0) : i;
        };
        for (int64_t y = 0; y < new_height; ++y)
        {
            const int64_t sy = y * height_ / new_height;
            uint8_t* out_row = target.data_.get() + y * new_groups * 4;
            for (int64_t g = 0; g < new_groups; ++g)
            {
                uint8_t* out = out_row + g * 4;
                if (block_w == 0 || block_h == 0)
                {
                    std::memset(out, 0, 4);
                    continue;
                }
                const int64_t sg = g * groups / new_groups;
                uint64_t sums[4] = {0, 0, 0, 0};
                for (int64_t by = 0; by < block_h; ++by)
                {
                    const uint8_t* row = data_.get() + mirror(sy + by, height_) * groups * 4;
                    for (int64_t bx = 0; bx < block_w; ++bx)
                    {
                        const uint8_t* group = row + mirror(sg + bx, groups) * 4;
                        for (int b = 0; b < 4; ++b)
                            sums[b] += group[b];
                    }
                }
                const uint64_t count = uint64_t(block_w * block_h);
                for (int b = 0; b < 4; ++b)
                    out[b] = uint8_t(sums[b] / count);
            }
        }
    }

    T& element(int32_t pos)
    {
        if (!detail::picture_check(0 <= pos && pos < data_size_ && data_, "0 <= pos && pos < data_size_",
                                   __LINE__))
        {
            // The first element instead; a scratch one when there is none.
            if (!data_)
            {
                static thread_local T scratch{};
                scratch = T{};
                return scratch;
            }
            pos = 0;
        }
        return data_[size_t(pos)];
    }
    const T& element(int32_t pos) const { return const_cast<picture*>(this)->element(pos); }

    T& at(int32_t pos_x, int32_t pos_y, int32_t i)
    {
        bool ok = detail::picture_check(pos_x < width_, "pos_x < width_", __LINE__);
        ok = detail::picture_check(pos_y < height_, "pos_y < height_", __LINE__) && ok;
        ok = detail::picture_check(i < depth_, "i < depth_", __LINE__) && ok;
        if (!ok)
            return element(0);
        return element(int32_t(int64_t(pos_y) * row_size_ + int64_t(pos_x) * depth_ + i));
    }

    T get_red(int32_t x, int32_t y) const { return get_channel(x, y, 0); }
    T get_green(int32_t x, int32_t y) const { return get_channel(x, y, 1); }
    T get_blue(int32_t x, int32_t y) const { return get_channel(x, y, 2); }
    T get_alpha(int32_t x, int32_t y) const { return get_channel(x, y, 3); }
    void set_red(int32_t x, int32_t y, T value) { set_channel(x, y, 0, value); }
    void set_green(int32_t x, int32_t y, T value) { set_channel(x, y, 1, value); }
    void set_blue(int32_t x, int32_t y, T value) { set_channel(x, y, 2, value); }
    void set_alpha(int32_t x, int32_t y, T value) { set_channel(x, y, 3, value); }

    std::array<T, C> get_pixel(int32_t x, int32_t y) const
    {
        std::array<T, C> values{};
        const int64_t pos = (int64_t(y) * width_ + x) * depth_;
        if (detail::picture_check(pos >= 0 && pos + depth_ - 1 < int64_t(width_) * height_ * depth_ && data_,
                                  "pos >= 0 && pos + depth_ - 1 < width_ * height_ * depth_", __LINE__))
            std::memcpy(values.data(), data_.get() + pos, sizeof(T) * C);
        return values;
    }

    void set_pixel(int32_t x, int32_t y, const std::array<T, C>& values)
    {
        const int64_t pos = (int64_t(y) * width_ + x) * depth_;
        if (detail::picture_check(pos >= 0 && pos + depth_ - 1 < int64_t(width_) * height_ * depth_ && data_,
                                  "pos >= 0 && pos + depth_ - 1 < width_ * height_ * depth_", __LINE__))
            std::memcpy(data_.get() + pos, values.data(), sizeof(T) * C);
    }

    int32_t get_width() const { return width_; }
    int32_t get_height() const { return height_; }
    int32_t get_depth() const { return depth_; }
    int32_t get_row_size() const { return row_size_; }
    int32_t get_data_size() const { return data_size_; }
    T* get_data() { return data_.get(); }
    const T* get_data() const { return data_.get(); }
    bool has_data() const { return data_ != nullptr; }

  private:
    // floor(index * size / new_size), in 64 bits.
    static int32_t source_index(int32_t index, int32_t size, int32_t new_size)
    {
        return int32_t(int64_t(index) * size / new_size);
    }

    // The per-channel mean of the pixels in [x0, x1) x [y0, y1), truncated for
    // integer elements; the pixel at (x0, y0) when the window is empty.
    void average_into(T* out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        if (x1 <= x0 || y1 <= y0)
        {
            std::memcpy(out, data_.get() + (int64_t(y0) * width_ + x0) * C, sizeof(T) * C);
            return;
        }
        using sum_type = std::conditional_t<std::is_floating_point_v<T>, double, uint64_t>;
        const uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
        for (int32_t c = 0; c < C; ++c)
        {
            sum_type sum = 0;
            for (int32_t yy = y0; yy < y1; ++yy)
            {
                const T* row = data_.get() + int64_t(yy) * row_size_;
                for (int32_t xx = x0; xx < x1; ++xx)
                    sum += sum_type(row[int64_t(xx) * C + c]);
            }
            out[c] = T(sum / sum_type(count));
        }
    }

    void set_size(int32_t width, int32_t height)
    {
        width_ = width;
        height_ = height;
        depth_ = C;
        row_size_ = width * C;
        data_size_ = width * height * C;
    }

    void take(picture& other)
    {
        set_size(other.width_, other.height_);
        data_ = std::move(other.data_);
        other.set_size(0, 0);
    }

    T get_channel(int32_t x, int32_t y, int32_t channel) const
    {
        const int64_t pos = (int64_t(y) * width_ + x) * depth_ + channel;
        if (!detail::picture_check(pos >= 0 && pos < int64_t(width_) * height_ * depth_ && data_,
                                   "pos >= 0 && pos < width_ * height_ * depth_", __LINE__))
            return T{};
        return data_[size_t(pos)];
    }

    void set_channel(int32_t x, int32_t y, int32_t channel, T value)
    {
        const int64_t pos = (int64_t(y) * width_ + x) * depth_ + channel;
        if (detail::picture_check(pos >= 0 && pos < int64_t(width_) * height_ * depth_ && data_,
                                  "pos >= 0 && pos < width_ * height_ * depth_", __LINE__))
            data_[size_t(pos)] = value;
    }

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t depth_ = C;
    int32_t row_size_ = 0;
    int32_t data_size_ = 0;
    std::unique_ptr<T[]> data_;
};

using picture_gray8 = picture<uint8_t, 1>;
using picture_rgb8 = picture<uint8_t, 3>;
using picture_rgba8 = picture<uint8_t, 4>;
using picture_rgba16 = picture<uint16_t, 4>;
using picture_rgba32f = picture<float, 4>;

// The other kind at the source's size: alpha 255 added, or dropped.
void rgb_to_rgba(const picture_rgb8& source, picture_rgba8& target);
void rgba_to_rgb(const picture_rgba8& source, picture_rgb8& target);

// What a PNG read would produce, without its pixels.
struct picture_info
{
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t depth_ = 0;
};

// Picture files. Paths are byte strings; "\" separators are accepted.
namespace picture_io
{

// Loaders check what a file's header claims before reserving memory for it:
// against the file's size where the format allows (PNG, uncompressed TIFF),
// and no side may exceed this.
inline constexpr int64_t max_side = 32768;

bool read_png_info(const std::string& path, picture_info& header);
// With bottom_up, the file's top row becomes the picture's last row.
bool load_png_rgb(const std::string& path, picture_rgb8& picture, bool bottom_up);
bool load_png(const std::string& path, picture_rgba8& picture, bool bottom_up);
// Writes the picture's last row first (through a temporary file: a failed
// save leaves an existing file whole).
bool save_png_rgb(const std::string& path, const picture_rgb8& picture);
bool save_png(const std::string& path, const picture_rgba8& picture);
// Decodes into RGB, bottom-up; grey and CMYK files are converted.
bool load_jpeg(const std::string& path, picture_rgb8& picture);
// Compresses `input` (rows from row 0) into JPEG bytes; `carrier` becomes a
// 1024-wide RGB picture whose data begins with them. The byte count, or -1.
int32_t encode_jpeg(picture_rgb8& carrier, const picture_rgb8& input, int quality);
// Reads a TIFF file as RGBA, bottom row first.
bool load_tiff(const std::string& path, picture_rgba8& picture);

// Writes width x height pixels of 4 channels, rows `stride` bytes apart,
// bottom row first (as read back from GL), in the format of the path's
// extension (".png"). False, with an error logged, for other extensions or
// a picture that is not of 4 channels.
bool write_picture_file(const std::string& path, int32_t width, int32_t height, int32_t channels,
                        int32_t stride, const uint8_t* bytes);

// The size and bytes per pixel (bits / 8) of a Truevision TGA file's header;
// false when the file cannot be opened or is shorter than its header.
bool read_tga_info(const std::string& path, int32_t& width, int32_t& height, int32_t& bytes_per_pixel);
// Reads an uncompressed (type 2) or run-length (type 10) TGA file of 16, 24
// or 32 bits as RGBA, bottom row first (as the other loaders). False, with
// an error logged, for anything else or a file cut short; the picture may
// then already have its new size.
bool load_tga(const std::string& path, picture_rgba8& picture);

} // namespace picture_io

} // namespace krel
