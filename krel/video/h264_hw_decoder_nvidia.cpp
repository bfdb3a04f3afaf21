#include "krel/video/h264_hw_decoder_nvidia.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/cuda/cuda_graphics.h"
#include "krel/gl/cuda/cuda_manager.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/video/nv12_programs.h"
#include "krel/video/vci_frame_record.h"

#include <GL/glew.h>
#include <cstring>
#include <limits>
#include <string>

namespace krel::video
{

namespace
{

constexpr const char* decoder_source = "krel/video/h264_hw_decoder_nvidia";
constexpr int toggle_cuvid_async_decode = 49;
constexpr int64_t error_report_period_ms = 60'000;
constexpr int32_t no_picture = -1;

using monitoring::profiler_scope;

std::string status_text(int status)
{
    const char* text = gl::cuda_get_error_string(status);
    return text != nullptr ? text : "";
}

bool has_current_context()
{
    return report_assertion(gl::gl_context::get_current_context() != nullptr,
                            "::krel::gl::gl_context::get_current_context()", decoder_source, __LINE__);
}

// A position the player hands over; beyond the signed range it names no
// record, as -1 does.
int64_t to_position(uint64_t position)
{
    return position > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(position);
}

} // namespace

h264_hw_decoder_nvidia::h264_hw_decoder_nvidia(int32_t coded_width, int32_t coded_height,
                                               int32_t display_width, int32_t display_height, int32_t codec,
                                               bool alpha)
    : coded_width_(coded_width), coded_height_(coded_height), display_width_(display_width),
      display_height_(display_height), codec_(codec), alpha_(alpha),
      request_semaphore_(std::make_unique<threading::semaphore>(0, 1024)),
      done_semaphore_(std::make_unique<threading::semaphore>(0, 1024))
{
    start_thread();
}

h264_hw_decoder_nvidia::~h264_hw_decoder_nvidia()
{
    if (thread_.joinable())
    {
        running_ = false;
        request_semaphore_->post();
        done_semaphore_->post();
        thread_.join();
    }
    release_hw_decoder();
    if (context_lock_ != nullptr)
        cuvid_ctx_lock_destroy(context_lock_);
    program_.unload();
}

void h264_hw_decoder_nvidia::start_thread()
{
    // std::thread raises std::system_error (resource unavailable) when no
    // thread can be made.
    thread_ = std::thread([this] { execute_decoding_thread(); });
}

void h264_hw_decoder_nvidia::start()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        frame_ready_ = false;
        frame_decoded_ = false;
        running_ = true;
        requested_position_ = -1;
        stream_ = nullptr;
        previous_picture_index_ = no_picture;
        write_slot_ = 0;
        request_semaphore_ = std::make_unique<threading::semaphore>(0, 1024);
        done_semaphore_ = std::make_unique<threading::semaphore>(decoder_ != nullptr ? 1 : 0, 1024);
        cycle_in_flight_ = decoder_ != nullptr;
    }
    start_thread();
}

void h264_hw_decoder_nvidia::destroy_cuda_resources()
{
    for (frame_slot& slot : slots_)
        slot.cuda_tex.reset();
}

bool h264_hw_decoder_nvidia::init_hw_decoder()
{
    profiler_scope scope("init_hw_decoder ");
    release_hw_decoder();
    if (!has_current_context())
        return false;

    // The decoding stand-in needs no CUDA context; a machine with a device
    // still gets its context made current on this thread, as the interop
    // expects.
    gl::cuda_manager* cuda = gl::cuda_manager::instance();
    if (cuda->get_device_id() >= 0)
        cuda->make_current();
    if (context_lock_ != nullptr)
    {
        cuvid_ctx_lock_destroy(context_lock_);
        context_lock_ = nullptr;
    }
    cuvid_ctx_lock_create(&context_lock_, nullptr);
    if (context_lock_ == nullptr)
        return false;

    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (frame_slot& slot : slots_)
        {
            slot.nv12.ensure_size(coded_width_, coded_height_ * 3 / 2, GL_RED);
            report_assertion(slot.nv12.is_valid(), "data.cuda_tex.is_valid()", decoder_source, __LINE__);
            slot.cuda_tex = std::make_unique<gl::cuda_texture_resource>(slot.nv12);
        }
    }

    cuvid_ctx_lock(context_lock_, 0);
    cuvid_decode_create_info info;
    info.width = uint64_t(coded_width_);
    info.height = uint64_t(coded_height_);
    info.num_decode_surfaces = decode_surface_count;
    info.codec_type = codec_;
    info.chroma_format = cuda_video_chroma_format_420;
    info.creation_flags = cuda_video_create_default;
    info.max_width = uint64_t(coded_width_);
    info.max_height = uint64_t(coded_height_);
    info.output_format = cuda_video_surface_format_nv12;
    info.deinterlace_mode = cuda_video_deinterlace_mode_adaptive;
    info.target_width = uint64_t(coded_width_);
    info.target_height = uint64_t(coded_height_);
    info.num_output_surfaces = 2;
    info.vid_lock = context_lock_;
    // The display area tells the stand-in the cropping of the sequence.
    info.display_area.right = int16_t(display_width_);
    info.display_area.bottom = int16_t(display_height_);
    surface_bytes_ = uint64_t(coded_width_) * uint64_t(coded_height_) * 30;
    int status = gl::cuda_status::invalid_value;
    if (coded_width_ > 0 && coded_height_ > 0)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        status = cuvid_create_decoder(&decoder_, &info);
    }
    cuvid_ctx_unlock(context_lock_, 0);

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    initialised_ = status == gl::cuda_status::success;
    if (!initialised_)
    {
        destroy_cuda_resources();
        surface_bytes_ = 0;
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "h264_hw_decoder_nvidia::init_hw_decoder : no decoder for " +
                               std::to_string(coded_width_) + " x " + std::to_string(coded_height_) +
                               " pictures of codec " + std::to_string(codec_) + " : " + status_text(status));
    }
    return initialised_;
}

void h264_hw_decoder_nvidia::release_hw_decoder()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (decoder_ == nullptr)
        return;
    has_current_context();
    destroy_cuda_resources();
    cuvid_destroy_decoder(decoder_);
    decoder_ = nullptr;
    initialised_ = false;
    frame_ready_ = false;
    frame_decoded_ = false;
    previous_picture_index_ = no_picture;
    surface_bytes_ = 0;
}

int h264_hw_decoder_nvidia::decode_stream(system::ifile_stream_base& stream, int64_t position,
                                          cuvid_pic_params& picture)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profiler_scope scope("h264_hw::decode_stream ");
    vci_frame_record record;
    {
        profiler_scope read_scope("- IO read");
        if (decoder_ == nullptr && !init_hw_decoder())
            return gl::cuda_status::invalid_device;
        // The reader bounds the lengths by the bytes left in the data file and
        // the slice offsets by the slice data, and reports what does not fit.
        if (position < 0 || !read_vci_frame_record(stream, uint64_t(position), record))
            return gl::cuda_status::invalid_value;
        const vci_frame_record_header& h = record.header;
        const uint64_t macroblocks = uint64_t(coded_width_ / 16) * uint64_t(coded_height_ / 16);
        if (h.pic_width_in_mbs * 16 != coded_width_ || h.frame_height_in_mbs * 16 != coded_height_ ||
            h.num_slices > macroblocks)
        {
            KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                               "h264_hw_decoder_nvidia::decode_stream : the record at " +
                                   std::to_string(position) + " does not fit the " +
                                   std::to_string(coded_width_) + " x " + std::to_string(coded_height_) +
                                   " decoder (" + std::to_string(h.num_slices) + " slices in " +
                                   std::to_string(h.pic_width_in_mbs) + " x " +
                                   std::to_string(h.frame_height_in_mbs) + " macroblocks)");
            return gl::cuda_status::invalid_value;
        }
        if (h.curr_pic_idx < 0 || h.curr_pic_idx >= decode_surface_count)
        {
            KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                               "h264_hw_decoder_nvidia::decode_stream : the record at " +
                                   std::to_string(position) + " names decode surface " +
                                   std::to_string(h.curr_pic_idx) + " of " +
                                   std::to_string(decode_surface_count));
            return gl::cuda_status::invalid_value;
        }
        bitstream_.swap(record.bitstream);
        slice_offsets_.swap(record.slice_offsets);
        picture.pic_width_in_mbs = h.pic_width_in_mbs;
        picture.frame_height_in_mbs = h.frame_height_in_mbs;
        picture.curr_pic_idx = h.curr_pic_idx;
        picture.field_pic_flag = h.field_pic_flag;
        picture.bottom_field_flag = h.bottom_field_flag;
        picture.second_field = h.second_field;
        picture.bitstream_data_length = h.bitstream_data_length;
        picture.bitstream_data = bitstream_.data();
        picture.num_slices = h.num_slices;
        picture.slice_data_offsets = slice_offsets_.data();
        picture.ref_pic_flag = h.ref_pic_flag;
        picture.intra_pic_flag = h.intra_pic_flag;
        std::memcpy(picture.reserved, h.reserved, sizeof(picture.reserved));
        std::memcpy(&picture.codec, &h.codec, sizeof(picture.codec));
    }
    profiler_scope decode_scope("- cuvidDecodePicture");
    return cuvid_decode_picture(decoder_, &picture);
}

bool h264_hw_decoder_nvidia::read_alpha_plane(int32_t slot, system::ifile_stream_base& stream)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const uint64_t at = stream.tellg();
    int32_t size[2] = {0, 0};
    stream.read(size, sizeof(size));
    bool fits = stream.gcount() == sizeof(size);
    const int32_t width = size[0];
    const int32_t height = size[1];
    if (fits && width > 0 && height > 0)
    {
        // At most the coded picture, and no more than the data file holds.
        const uint64_t bytes = uint64_t(width) * uint64_t(height);
        const uint64_t left = stream.size() > at + sizeof(size) ? stream.size() - at - sizeof(size) : 0;
        fits = width <= coded_width_ && height <= coded_height_ && bytes <= left;
        if (fits)
        {
            alpha_bytes_.resize(size_t(bytes));
            stream.read(alpha_bytes_.data(), bytes);
            fits = stream.gcount() == bytes;
        }
        if (fits)
            slots_[slot].alpha.put_data(width, height, alpha_bytes_.data(), GL_RED, GL_RED, GL_UNSIGNED_BYTE,
                                        false);
    }
    if (!fits)
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "H264_decoder::decode_h264_tex : the alpha plane at " + std::to_string(at) + " (" +
                               std::to_string(width) + " x " + std::to_string(height) +
                               ") does not fit the picture or the data file");
    return fits;
}

int h264_hw_decoder_nvidia::decode_h264_tex(int32_t slot, system::ifile_stream_base& stream, int64_t position,
                                            cuvid_pic_params& picture)
{
    profiler_scope scope("decode_h264_tex");
    int status = gl::cuda_status::success;
    {
        profiler_scope decode_scope("- decode stream");
        status = decode_stream(stream, position, picture);
    }
    if (status != gl::cuda_status::success)
    {
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "H264_decoder::decode_h264_tex::decode_stream error : " + status_text(status));
        return status;
    }
    int32_t index = picture.curr_pic_idx;
    if (config_singleton::instance()->get_toggle(toggle_cuvid_async_decode))
    {
        // The picture shown lags one decode behind: the decoder works on this
        // one while the previous one is copied.
        if (previous_picture_index_ != no_picture)
            index = previous_picture_index_;
        previous_picture_index_ = picture.curr_pic_idx;
    }

    profiler_scope copy_scope("- tex copy");
    uint64_t frame = 0;
    uint32_t pitch = 0;
    {
        profiler_scope map_scope("h264_decoing_thread::cuvidMapVideoFrame");
        cuvid_proc_params processing;
        processing.progressive_frame = 1;
        processing.second_field = 0;
        processing.top_field_first = 1;
        processing.unpaired_field = 1;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        status = cuvid_map_video_frame(decoder_, index, &frame, &pitch, &processing);
    }
    if (status != gl::cuda_status::success)
    {
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "H264_decoder::decode_h264_tex::cuvidMapVideoFrame error : " +
                               status_text(status));
        return status;
    }

    frame_slot& target = slots_[slot];
    gl::cuda_array array = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (target.cuda_tex)
            target.cuda_tex->map(array);
    }
    gl::cuda_memcpy_2d copy;
    copy.src_memory_type = gl::cuda_memory_type::device;
    copy.src_device = frame;
    copy.src_pitch = pitch;
    copy.dst_memory_type = gl::cuda_memory_type::array;
    copy.dst_array = array;
    copy.width_in_bytes = size_t(coded_width_);
    copy.height = size_t(coded_height_) * 3 / 2;
    int copy_status = gl::cuda_status::success;
    {
        profiler_scope memcpy_scope("h264_decoding_thread::cuMemcpy2D");
        copy_status = gl::cu_memcpy_2d(copy);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (target.cuda_tex)
            target.cuda_tex->unmap();
    }
    int unmap_status = gl::cuda_status::success;
    {
        profiler_scope unmap_scope("h264_decoding_thread::cuvidUnmapVideoFrame");
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        unmap_status = cuvid_unmap_video_frame(decoder_, frame);
    }
    if (copy_status != gl::cuda_status::success)
    {
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "H264_decoder::decode_h264_tex::cuMemcpy2D error : " + status_text(copy_status));
        return copy_status;
    }
    if (unmap_status != gl::cuda_status::success)
    {
        KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                           "H264_decoder::decode_h264_tex::cuvidUnmapVideoFrame error : " +
                               status_text(unmap_status));
        return unmap_status;
    }

    if (alpha_)
    {
        profiler_scope alpha_scope("- alpha tex upload");
        if (!read_alpha_plane(slot, stream))
            return gl::cuda_status::invalid_value;
    }
    return gl::cuda_status::success;
}

void h264_hw_decoder_nvidia::convert_to_rgb(int32_t slot)
{
    if (!program_.is_loaded())
    {
        const gl::program_text text = nv12_shader_alpha_fp_program();
        program_.load(text.source, text.entry);
        if (!program_.is_loaded())
        {
            KREL_LOG_THROTTLED(error_report_period_ms, log_level_error, "",
                               "h264_hw_decoder_nvidia::convert_to_rgb : the program " + text.entry +
                                   " could not be loaded");
            return;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    frame_slot& s = slots_[slot];
    const unsigned format = gl::is_high_precision_context() ? GL_RGBA16F : alpha_ ? GL_RGBA : GL_RGB;
    s.rgb.ensure_size(display_width_, display_height_, format);
    framebuffer_.bind();
    framebuffer_.attach_texture(s.rgb, 0, 0);
    framebuffer_.push_viewport(0, 0, display_width_, display_height_);
    gl::GFX* gfx = gl::GFX::instance();
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    {
        gl::state_keeper blend_src(gl::gs_blend_src);
        gl::state_keeper blend_dst(gl::gs_blend_dst);
        gl::state_keeper depth_test(gl::gs_depth_test);
        gl::state_keeper blend(gl::gs_blend);
        gl::state_keeper current_color(gl::gs_current_color);
        gfx->set_depth_test(false);
        gfx->set_blend(false);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBlendFunc(GL_ONE, GL_ONE);
        program_.enable();
        program_.set_parameter_sampler(0, s.nv12.get_id());
        if (alpha_ && s.alpha.is_valid())
        {
            program_.set_parameter_sampler(1, s.alpha.get_id());
            program_.set_parameter_2d(4, float(s.alpha.get_width()), float(s.alpha.get_height()));
        }
        else
            program_.set_parameter_2d(4, 0.0f, 0.0f);
        program_.set_parameter_2d(2, float(coded_width_), float(coded_height_));
        program_.set_parameter_2d(3, float(display_width_), float(display_height_));

        const GLuint nv12 = s.nv12.get_id();
        glTextureParameteri(nv12, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(nv12, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Texture coordinates in texels, flipped: the frame's rows run top
        // down, the target's bottom up.
        const float w = float(display_width_);
        const float h = float(display_height_);
        const float positions[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        const float coordinates[8] = {0.0f, h, w, h, w, 0.0f, 0.0f, 0.0f};
        glClientActiveTexture(GL_TEXTURE0);
        glVertexPointer(2, GL_FLOAT, 0, positions);
        glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glTextureParameteri(nv12, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(nv12, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        program_.disable();
    }
    gl::pop_projection_and_modelview();
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
}

void h264_hw_decoder_nvidia::execute_decoding_thread()
{
    if (!running_)
        return;
    std::unique_ptr<gl::gl_context> context(gl::gl_window::create_shared_context(0));
    const bool current = context != nullptr && context->make_current();
    if (!current)
        log_stream::error()
            << "h264_hw_decoder_nvidia::execute_decoding_thread : no GL context for the decoding "
               "thread ; no picture is decoded.";
    while (running_)
    {
        request_semaphore_->wait();
        // The GPU waits until the player's copy of the previous picture is done.
        if (current)
            consumer_fence_.gpu_wait();
        else
            consumer_fence_.reset();
        if (!running_)
        {
            done_semaphore_->post();
            break;
        }
        bool decoded = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (stream_ != nullptr)
            {
                if (requested_position_ < 0)
                    KREL_LOG_THROTTLED(
                        error_report_period_ms, log_level_error, "",
                        "h264_hw_decoder_nvidia::execute_decoding_thread : invalid stream position");
                else if (current)
                    decoded = decode_h264_tex(write_slot_, *stream_, requested_position_, picture_) ==
                              gl::cuda_status::success;
            }
        }
        // A cycle that decoded nothing leaves the slot as it is: it holds the
        // picture of two frames before, or none, which is not this frame.
        if (decoded)
            convert_to_rgb(write_slot_);
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            frame_ready_ = true;
            frame_decoded_ = decoded;
        }
        // Set and flushed: the player's context waits for it.
        if (current)
            producer_fence_.set();
        done_semaphore_->post();
    }
    if (context != nullptr)
    {
        if (current)
            context->release_current();
        context.reset();
    }
}

bool h264_hw_decoder_nvidia::get_texture(gl::texture_rectangle& texture, system::ifile_stream& stream,
                                         uint64_t position, uint64_t next_position)
{
    profiler_scope scope("h264_hw_decoder::get_texture");
    const int64_t wanted = to_position(position);
    int64_t requested = -1;
    bool has_decoder = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        requested = requested_position_;
        has_decoder = decoder_ != nullptr;
    }
    const auto wait_for_cycle = [this]
    {
        if (!cycle_in_flight_)
            return;
        done_semaphore_->wait();
        producer_fence_.gpu_wait();
        cycle_in_flight_ = false;
    };
    bool prefetched = false;
    if (!has_decoder)
    {
        wait_for_cycle();
        if (!init_hw_decoder())
            return false;
    }
    else if (requested == wanted && cycle_in_flight_)
        prefetched = true;
    else
        // Another record than the one decoded ahead: that cycle ends first.
        wait_for_cycle();
    if (!prefetched)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            requested_position_ = wanted;
            stream_ = &stream;
        }
        request_semaphore_->post();
        cycle_in_flight_ = true;
    }
    wait_for_cycle();
    bool delivered = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        delivered = frame_ready_ && frame_decoded_;
        // The destination may now share the slot's texture (copy_tex), so the
        // next picture goes into the other one. A failed cycle delivered
        // nothing and wrote nothing: the next picture goes into the same slot,
        // never into the one the destination may still share.
        if (delivered)
        {
            converter_.copy_tex(texture, slots_[write_slot_].rgb);
            write_slot_ = 1 - write_slot_;
        }
        requested_position_ = to_position(next_position);
        stream_ = &stream;
    }
    // Set and flushed: the decoding thread's context waits for it before it
    // writes into the slot again.
    consumer_fence_.set();
    request_semaphore_->post();
    cycle_in_flight_ = true;
    return delivered;
}

void h264_hw_decoder_nvidia::reset_position()
{
    // The file this decoder read from is being closed. The stream goes with
    // the position: a cycle asked for but not yet begun decodes nothing, and
    // one under way holds the mutex until it has read its record, so the
    // closed file is never read.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requested_position_ = -1;
    stream_ = nullptr;
}

uint64_t h264_hw_decoder_nvidia::get_memory_size() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uint64_t bytes = surface_bytes_;
    for (const frame_slot& slot : slots_)
        bytes += slot.nv12.byte_size() + slot.alpha.byte_size() + slot.rgb.byte_size();
    return bytes;
}

bool h264_hw_decoder_nvidia::matches(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                     int32_t display_height, int32_t codec, bool alpha) const
{
    return coded_width == coded_width_ && coded_height == coded_height_ && display_width == display_width_ &&
           display_height == display_height_ && codec == codec_ && alpha == alpha_;
}

bool h264_hw_decoder_nvidia::is_initialised() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return initialised_;
}

int32_t h264_hw_decoder_nvidia::get_write_slot() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return write_slot_;
}

const gl::texture_rectangle& h264_hw_decoder_nvidia::get_nv12_texture(int32_t slot) const
{
    return slots_[slot & 1].nv12;
}

const gl::texture_rectangle& h264_hw_decoder_nvidia::get_alpha_texture(int32_t slot) const
{
    return slots_[slot & 1].alpha;
}

const gl::texture_rectangle& h264_hw_decoder_nvidia::get_rgb_texture(int32_t slot) const
{
    return slots_[slot & 1].rgb;
}

} // namespace krel::video
