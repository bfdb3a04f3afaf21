#include "krel/video/vc4_media_file_decoder.h"

#include "krel/cluster_size.h"
#include "krel/config_singleton_impl.h"
#include "krel/file_utils.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"
#include "krel/video/video_conversion_programs.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

namespace krel::video
{

namespace
{

constexpr char magic[] = "VC4 MEDIA FILE";
constexpr size_t magic_size = 14;

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t get64(const uint8_t* p)
{
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t* p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// a x b, or nothing when it passes 64 bits.
bool multiply(uint64_t a, uint64_t b, uint64_t& out)
{
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return false;
    out = a * b;
    return true;
}

// The block programs, shared by every vc4 decoder. They exist from the first
// use on (a function's static); each loads with a context current when it is
// not loaded and stays loaded until unload_programs.
struct block_programs
{
    gl::cg::fragment_program rgb;
    gl::cg::fragment_program uyvy;
    gl::cg::fragment_program ya16;
};

block_programs& shared_programs()
{
    static block_programs* held = new block_programs;
    return *held;
}

block_programs& programs()
{
    block_programs& p = shared_programs();
    const auto ensure = [](gl::cg::fragment_program& program, const gl::program_text& text)
    {
        if (!program.is_loaded())
            program.load(text.source, text.entry);
    };
    ensure(p.rgb, rgb_decoder_fp_program());
    ensure(p.uyvy, uyvy_decoder_fp_program());
    ensure(p.ya16, ya16_decoder_fp_program());
    return p;
}

} // namespace

vc4_header vc4_header::parse(const uint8_t* b)
{
    vc4_header h;
    h.word0 = get32(b);
    h.block_size = get32(b + 4);
    h.mipmap = get32(b + 8);
    for (size_t l = 0; l < 8; ++l)
    {
        h.width[l] = get32(b + 12 + 4 * l);
        h.height[l] = get32(b + 44 + 4 * l);
        h.padded_width[l] = get32(b + 76 + 4 * l);
        h.padded_height[l] = get32(b + 108 + 4 * l);
    }
    h.video_format = int32_t(get32(b + 140));
    h.bits_per_pixel = get32(b + 144);
    h.frame_size = get64(b + 152);
    h.frame_rate = get32(b + 160);
    h.frame_count = get64(b + 168);
    return h;
}

void vc4_header::write(uint8_t* b) const
{
    std::memset(b, 0, size);
    put32(b, word0);
    put32(b + 4, block_size);
    put32(b + 8, mipmap);
    for (size_t l = 0; l < 8; ++l)
    {
        put32(b + 12 + 4 * l, width[l]);
        put32(b + 44 + 4 * l, height[l]);
        put32(b + 76 + 4 * l, padded_width[l]);
        put32(b + 108 + 4 * l, padded_height[l]);
    }
    put32(b + 140, uint32_t(video_format));
    put32(b + 144, bits_per_pixel);
    put64(b + 152, frame_size);
    put32(b + 160, frame_rate);
    put64(b + 168, frame_count);
}

uint64_t vc4_header::level_bytes(uint32_t level) const
{
    if (level >= 8)
        return 0;
    uint64_t pixels = 0;
    uint64_t bits = 0;
    if (!multiply(padded_width[level], padded_height[level], pixels) ||
        !multiply(pixels, bits_per_pixel, bits))
        return 0;
    return bits / 8;
}

uint32_t vc4_bits_per_pixel(int32_t format)
{
    switch (format)
    {
    case 1:
    case 9:
    case 33:
        return 24;
    case 2:
        return 12;
    case 3:
    case 4:
    case 5:
    case 11:
    case 16:
        return 16;
    case 8:
    case 12:
    case 13:
    case 39:
        return 32;
    case 10:
        return 14;
    case 30:
    case 31:
    case 37:
        return 64;
    case 32:
    case 38:
        return 48;
    case 40:
        return 30;
    default:
        return 0;
    }
}

void vc4_media_file_decoder::aligned_free::operator()(uint8_t* p) const
{
    std::free(p);
}

vc4_media_file_decoder::vc4_media_file_decoder() = default;

void vc4_media_file_decoder::unload_programs()
{
    block_programs& p = shared_programs();
    p.rgb.unload();
    p.uyvy.unload();
    p.ya16.unload();
}

vc4_media_file_decoder::~vc4_media_file_decoder()
{
    close();
}

void vc4_media_file_decoder::close()
{
    reader_.stop();
    file_.close();
    reads_.clear();
    reads_pending_ = false;
    block_buffer_.reset();
    header_ = vc4_header();
    data_offset_ = 0;
    block_bytes_ = 0;
    level0_bytes_ = 0;
    pending_ = request();
    built_ = request();
    valid_ = false;
    clock_start_ = 0;
    clock_start_frame_ = 0;
    speed_ = 0.0;
    buffered_ = false;
}

bool vc4_media_file_decoder::validate(uint64_t file_size) const
{
    const vc4_header& h = header_;
    const uint32_t n = h.block_size;
    if (h.word0 == 0 || n < 128 || n % 2 != 0 || h.mipmap < 1 || h.mipmap > 8)
        return false;
    for (uint32_t l = 0; l < h.mipmap; ++l)
        if (h.width[l] < n || h.width[l] % 2 != 0 || h.height[l] < n || h.height[l] % 2 != 0 ||
            h.padded_width[l] < h.width[l] || h.padded_width[l] % n != 0 ||
            h.padded_height[l] < h.height[l] || h.padded_height[l] % n != 0)
            return false;
    if (h.video_format <= 0 || h.bits_per_pixel != vc4_bits_per_pixel(h.video_format))
        return false;
    uint64_t sum = 0;
    for (uint32_t l = 0; l < h.mipmap; ++l)
    {
        const uint64_t bytes = h.level_bytes(l);
        if (bytes == 0 || sum > std::numeric_limits<uint64_t>::max() - bytes)
            return false;
        sum += bytes;
    }
    if (h.frame_size != sum || h.frame_rate == 0 || h.frame_count == 0)
        return false;
    // Every frame must lie inside the file: the sizes come from the header
    // and would otherwise size reads and buffers beyond it.
    uint64_t frames = 0;
    return multiply(h.frame_size, h.frame_count, frames) && data_offset_ <= file_size &&
           frames <= file_size - data_offset_;
}

bool vc4_media_file_decoder::open(const std::string& path)
{
    close();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
    {
        close();
        return false;
    }
    uint8_t start[magic_size + 4];
    uint8_t bytes[vc4_header::size];
    in.read(reinterpret_cast<char*>(start), sizeof start);
    const bool whole_start = size_t(in.gcount()) == sizeof start;
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!whole_start || size_t(in.gcount()) != sizeof bytes || std::memcmp(start, magic, magic_size) != 0)
    {
        close();
        return false;
    }
    data_offset_ = get32(start + magic_size);
    header_ = vc4_header::parse(bytes);
    in.close();

    const int64_t cluster = detect_cluster_size(file_utils::get_current_directory());
    uint64_t pixels = 0;
    uint64_t bits = 0;
    block_bytes_ = multiply(header_.block_size, header_.block_size, pixels) &&
                           multiply(pixels, header_.bits_per_pixel, bits)
                       ? bits / 8
                       : 0;
    uint32_t attributes = system::file_flag_overlapped | system::file_flag_no_buffering;
    buffered_ = cluster < 1 || data_offset_ % uint64_t(cluster) != 0 || block_bytes_ % uint64_t(cluster) != 0;
    if (buffered_)
    {
        log_stream::warning() << "vc4 decoder performance warning for file \"" << path
                              << "\". Block size are not aligned with hard drive sector size.\n"
                              << "Block size is : " << block_bytes_
                              << ". Hard drive cluster size is : " << cluster << ".";
        attributes = system::file_flag_overlapped;
    }
    if (!file_.open(path, system::open_mode_read, attributes))
    {
        close();
        return false;
    }
    level0_bytes_ = header_.level_bytes(0);
    if (block_bytes_ == 0 || level0_bytes_ == 0 || !validate(file_.size()))
    {
        close();
        return false;
    }
    void* buffer = std::aligned_alloc(4096, (level0_bytes_ + 4095) / 4096 * 4096);
    if (!buffer)
    {
        close();
        return false;
    }
    block_buffer_.reset(static_cast<uint8_t*>(buffer));
    valid_ = true;
    log_stream::debug() << "vc4 params :"
                        << "\nmipmap : " << header_.mipmap << "\nblock size : " << header_.block_size
                        << "\nvideo format : " << header_.video_format;
    return true;
}

void vc4_media_file_decoder::read_blocks()
{
    uint64_t done = 0;
    uint64_t at = 0;
    for (const read& r : reads_)
    {
        file_.clear();
        file_.seekg(r.offset);
        file_.read(block_buffer_.get() + at, r.size);
        done += file_.gcount();
        at += r.size;
    }
    bytes_read_ = done;
}

void vc4_media_file_decoder::complete_reads()
{
    reader_.stop();
    reads_pending_ = false;
}

void vc4_media_file_decoder::start_request(int64_t frame)
{
    const vc4_header& h = header_;
    const uint32_t n = h.block_size;
    request next;
    next.frame = frame;
    const double wanted = config_singleton::instance()->get_mipmap_level();
    const int64_t level =
        std::clamp<int64_t>(std::isfinite(wanted) ? int64_t(wanted) : 0, 0, int64_t(h.mipmap) - 1);
    next.level = uint32_t(level);
    const uint64_t w = h.width[next.level];
    const uint64_t hh = h.height[next.level];
    const uint64_t across = h.padded_width[next.level] / n;
    const uint64_t down = h.padded_height[next.level] / n;
    const uint64_t x0 = uint64_t(double(w) * x0_);
    const uint64_t y0 = uint64_t(double(hh) * y0_);
    const uint64_t x1 = uint64_t(double(w) * x1_);
    const uint64_t y1 = uint64_t(double(hh) * y1_);
    next.first_column = uint32_t(std::min(across - 1, x0 / n));
    next.first_row = uint32_t(std::min(down - 1, y0 / n));
    next.columns = uint32_t(std::min(across - 1, x1 / n) - next.first_column + 1);
    next.rows = uint32_t(std::min(down - 1, y1 / n) - next.first_row + 1);
    next.region_width = uint32_t(x1 - uint64_t(n) * next.first_column);
    next.region_height = uint32_t(y1 - uint64_t(n) * next.first_row);
    if (next.frame == pending_.frame && next.level == pending_.level &&
        next.first_column == pending_.first_column && next.first_row == pending_.first_row &&
        next.columns == pending_.columns && next.rows == pending_.rows &&
        next.region_width == pending_.region_width && next.region_height == pending_.region_height)
        return;
    complete_reads();
    pending_ = next;
    reads_.clear();
    const uint64_t wanted_bytes = uint64_t(next.rows) * next.columns * block_bytes_;
    if (wanted_bytes > level0_bytes_)
        return; // a level larger than level 0: nothing to read it into
    uint64_t level_offset = 0;
    for (uint32_t l = 0; l < next.level; ++l)
        level_offset += h.level_bytes(l);
    const uint64_t base = data_offset_ + uint64_t(frame) * h.frame_size + level_offset;
    if (next.columns == across)
        reads_.push_back({base + block_bytes_ * next.first_row * across, wanted_bytes});
    else
        for (uint32_t i = 0; i < next.rows; ++i)
            reads_.push_back({base + block_bytes_ * (next.first_column + across * (next.first_row + i)),
                              uint64_t(next.columns) * block_bytes_});
    bytes_read_ = 0;
    reads_pending_ = true;
    reader_.start();
}

bool vc4_media_file_decoder::render_frame(gl::texture_rectangle& texture, int32_t frame, bool force)
{
    if (!valid_)
        return false;
    const auto differs = [](const request& a, const request& b)
    {
        return a.frame != b.frame || a.level != b.level || a.first_column != b.first_column ||
               a.first_row != b.first_row || a.columns != b.columns || a.rows != b.rows ||
               a.region_width != b.region_width || a.region_height != b.region_height;
    };
    if (reads_pending_ && differs(pending_, built_))
    {
        built_ = pending_;
        complete_reads();
        if (bytes_read_ == uint64_t(built_.rows) * built_.columns * block_bytes_)
            assemble(texture);
    }
    // The frame inside the file, counted around from either end.
    const int64_t count = int64_t(std::min<uint64_t>(header_.frame_count, uint64_t(INT32_MAX)));
    const int64_t wrapped = int64_t(frame) % count;
    start_request(wrapped < 0 ? wrapped + count : wrapped);
    return texture.is_valid();
}

bool vc4_media_file_decoder::render_position(gl::texture_rectangle& texture, double position)
{
    seek_time(position);
    return render_frame(texture, int32_t(get_current_frame(false)), false);
}

bool vc4_media_file_decoder::render_current(gl::texture_rectangle& texture)
{
    return render_frame(texture, int32_t(get_current_frame(false)), false);
}

void vc4_media_file_decoder::assemble(gl::texture_rectangle& texture)
{
    const request& r = built_;
    if (r.region_width == 0 || r.region_height == 0)
        return;
    const int32_t n = int32_t(header_.block_size);
    const int32_t width = int32_t(r.region_width);
    const int32_t height = int32_t(r.region_height);
    gl::GFX* gfx = gl::GFX::instance();
    texture.ensure_size(width, height, GL_RGBA);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper source(gl::gs_blend_src);
    gl::state_keeper destination(gl::gs_blend_dst);
    gl::state_keeper depth(gl::gs_depth_test);
    framebuffer_.bind();
    framebuffer_.attach_texture(texture, 0, 0);
    framebuffer_.push_viewport(0, 0, width, height);
    gfx->push_ortho(0, width, 0, height, -1, 1);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Every pixel of the region is drawn once over the cleared target: drawn
    // as it is. (Blending it over the cleared target would multiply the
    // colours by alpha and square alpha itself.)
    gfx->set_blend(false);
    gfx->set_color(1, 1, 1, 1);

    const uint8_t* blocks = block_buffer_.get();
    const int32_t columns = int32_t(r.columns);
    const int32_t rows = int32_t(r.rows);
    gl::cg::fragment_program* program = nullptr;
    float params[4] = {};
    switch (header_.video_format)
    {
    case 9:
        block_texture_.put_data(n * columns, n * rows, blocks, GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
        program = &programs().rgb;
        params[0] = float(columns * n);
        params[1] = float(rows * n);
        break;
    case 3:
        block_texture_.put_data(n * columns / 2, n * rows, blocks, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE,
                                false);
        program = &programs().uyvy;
        params[0] = float(columns * n) * 0.5f;
        params[1] = float(rows * n);
        break;
    case 16:
        block_texture_.put_data(n * columns, n * rows / 2, blocks, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE,
                                false);
        program = &programs().ya16;
        params[0] = float(columns * n);
        params[1] = float(rows * n) * 0.5f;
        break;
    default:
        break;
    }
    if (program)
    {
        params[2] = float(n);
        params[3] = float(columns);
        block_texture_.set_parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        block_texture_.set_parameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        program->enable();
        program->set_parameter_sampler(0, block_texture_.get_id());
        program->set_parameter_4d(1, params[0], params[1], params[2], params[3]);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(float(width), 0);
        glVertex2f(float(width), 0);
        glTexCoord2f(0, float(height));
        glVertex2f(0, float(height));
        glTexCoord2f(float(width), float(height));
        glVertex2f(float(width), float(height));
        glEnd();
        block_texture_.set_parameter(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        block_texture_.set_parameter(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        program->disable();
    }
    else
    {
        // Other formats: each block through the converter, drawn in place.
        gl::texture_rectangle block(true);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t k = 0; k < columns; ++k)
            {
                converter_.convert(block, blocks + (size_t(j) * size_t(columns) + size_t(k)) * block_bytes_,
                                   n, n, pixel_format(header_.video_format), 0,
                                   color_correction::primaries::rec_709, false);
                if (block.is_valid())
                    block.draw(float(k * n), float(j * n), float(n), float(n), false, false, false);
            }
    }
    gfx->pop_projection();
    gfx->pop_modelview();
    framebuffer_.pop_viewport();
    framebuffer_.detach(0);
    framebuffer_.unbind();
}

void vc4_media_file_decoder::stop()
{
    speed_ = 0.0;
    set_frame(0, false);
}

void vc4_media_file_decoder::step_backward(int32_t frames)
{
    set_frame(get_current_frame(false) - frames, false);
}

void vc4_media_file_decoder::step_forward(int32_t frames)
{
    set_frame(get_current_frame(false) + frames, false);
}

void vc4_media_file_decoder::set_speed(double speed)
{
    clock_start_frame_ = get_current_frame(false);
    clock_start_ = timing::get_precise_time_ms();
    speed_ = speed;
}

void vc4_media_file_decoder::seek(double position)
{
    if (header_.frame_count > 0)
        set_frame(int64_t(double(header_.frame_count - 1) * position), false);
    else
        set_frame(0, false);
}

double vc4_media_file_decoder::get_position() const
{
    if (header_.frame_count < 2)
        return 0.0;
    return double(get_current_frame(false)) / double(header_.frame_count - 1);
}

void vc4_media_file_decoder::seek_time(double seconds)
{
    const double duration = get_duration();
    seek(duration == 0.0 ? 0.0 : seconds / duration);
}

double vc4_media_file_decoder::get_time() const
{
    return get_duration() * get_position();
}

void vc4_media_file_decoder::set_frame(int64_t frame, bool)
{
    clock_start_ = timing::get_precise_time_ms();
    clock_start_frame_ = get_file_frame(frame, false);
}

int64_t vc4_media_file_decoder::get_current_frame(bool) const
{
    const int64_t rate = int64_t(double(header_.frame_rate) * speed_);
    return get_file_frame(
        clock_start_frame_ + (timing::get_precise_time_ms() - clock_start_) * rate / 1'000'000, false);
}

int64_t vc4_media_file_decoder::get_file_frame(int64_t frame, bool) const
{
    const uint64_t count = header_.frame_count;
    if (count == 0)
        return 0;
    if (looping_)
    {
        // A frame before the first wraps to the end (as an unsigned number
        // -1 would land anywhere).
        const int64_t n = int64_t(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int64_t>::max())));
        const int64_t r = frame % n;
        return r < 0 ? r + n : r;
    }
    return frame >= int64_t(count) ? int64_t(count - 1) : frame;
}

void vc4_media_file_decoder::set_frame_rate(double rate)
{
    header_.frame_rate = uint32_t(rate * 1000.0);
}

double vc4_media_file_decoder::get_duration() const
{
    const double rate = get_frame_rate();
    return rate == 0.0 ? 0.0 : double(header_.frame_count) / rate;
}

media::media_region vc4_media_file_decoder::get_region() const
{
    const request& r = built_;
    const int32_t n = int32_t(header_.block_size);
    return {int32_t(header_.width[r.level]), int32_t(header_.height[r.level]), int32_t(r.region_width),
            int32_t(r.region_height),        int32_t(r.first_column) * n,      int32_t(r.first_row) * n};
}

void vc4_media_file_decoder::set_visible_region(double a, double b, double c, double d)
{
    x0_ = std::min(a, c);
    y0_ = std::min(b, d);
    x1_ = std::max(a, c);
    y1_ = std::max(b, d);
}

} // namespace krel::video
