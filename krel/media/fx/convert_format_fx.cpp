#include "krel/media/fx/convert_format_fx.h"

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_pbo.h"
#include "krel/gl/program.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/threading/semaphore.h"
#include "krel/video/st2110_programs.h"

#include <GL/glew.h>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/convert_format_fx";

struct program_set
{
    gl::cg::fragment_program no_conversion;
    gl::cg::fragment_program conversion_32_to_30_be;
    std::unique_ptr<gl::program> compute;
};

// Process-wide and shared by every instance.
program_set& programs()
{
    static program_set* set = new program_set();
    return *set;
}

// A profiler scope that is also a GL debug group of the same name.
class named_scope
{
  public:
    explicit named_scope(const char* name) : profiler_(name), group_(name) {}

  private:
    monitoring::profiler_scope profiler_;
    gl::debug_group_scope group_;
};

// Clears the bound target to a grey level, keeping the clear colour.
void clear_to_grey(float level)
{
    gl::state_keeper clear_colour(gl::gs_color_clear_value);
    glClearColor(level, level, level, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The value of `src_image_format` and the image format the CS path binds an
// input of this internal format with; false for a format it cannot read.
bool image_format_of(unsigned internal_format, unsigned& selector, unsigned& image_format)
{
    switch (internal_format)
    {
    case GL_RGBA8:
    case GL_RGBA:
        selector = 8;
        image_format = GL_RGBA8;
        return true;
    case GL_RGB10_A2:
        selector = 10;
        image_format = GL_RGB10_A2;
        return true;
    case GL_RGBA16:
        selector = 16;
        image_format = GL_RGBA16;
        return true;
    case GL_RGBA32F:
        selector = 0x32F;
        image_format = GL_RGBA32F;
        return true;
    case GL_RGBA16F:
        selector = 0;
        image_format = GL_RGBA16F;
        return true;
    default:
        return false;
    }
}

std::string hex_text(const std::vector<uint8_t>& bytes)
{
    std::ostringstream text;
    text << std::uppercase << std::hex << std::setfill('0');
    for (const uint8_t byte : bytes)
        text << std::setw(2) << int(byte);
    return text.str();
}

// The bits of the bytes, each byte most (or least) significant bit first,
// with "_" before every further group of `group` digits (none when 0).
std::string bit_text(const std::vector<uint8_t>& bytes, bool most_significant_first, int32_t group)
{
    std::string text;
    int32_t written = 0;
    for (const uint8_t byte : bytes)
        for (int bit = 0; bit < 8; ++bit)
        {
            if (group > 0 && written > 0 && written % group == 0)
                text += '_';
            const int shift = most_significant_first ? 7 - bit : bit;
            text += ((byte >> shift) & 1) != 0 ? '1' : '0';
            ++written;
        }
    return text;
}

} // namespace

std::chrono::milliseconds convert_format_fx::sender_wait{2000};
std::function<gl::gl_context*()> convert_format_fx::make_sender_context;

convert_format_fx::convert_format_fx()
    : light_fx("Convert Format", "convert_format_fx", 1),
      frame_ready_(std::make_unique<threading::semaphore>(0, 1024)),
      sender_ready_(std::make_unique<threading::semaphore>(0, 1024))
{
    bit_depth_ = bit_depth_of(channel_);

    fx_parameter channel("Channel", id_channel, fx_parameter_kind::choice, double(channel_), 0.0, 3.0,
                         double(channel_), "Format to convert into");
    add_choice(channel, {"8-bit", 0});
    add_choice(channel, {"10-bit", 1});
    add_choice(channel, {"12-bit", 2});
    parameters_.push_back(channel);

    fx_parameter format("Format", id_format, fx_parameter_kind::choice, double(format_), 0.0, 4.0,
                        double(format_), "Format to convert into");
    add_choice(format, {"RGB444", 0});
    add_choice(format, {"YUV444", 1});
    add_choice(format, {"YUV422", 2});
    add_choice(format, {"YUV420", 3});
    parameters_.push_back(format);

    fx_parameter path("Codepath", id_codepath, fx_parameter_kind::choice, double(codepath_), 0.0, 4.0,
                      double(codepath_), "Codepath to use for conversion");
    add_choice(path, {"NOP", codepath_nop});
    add_choice(path, {"FS", codepath_fs});
    add_choice(path, {"CS", codepath_cs});
    add_choice(path, {"CPU", codepath_cpu});
    parameters_.push_back(path);

    parameters_.emplace_back("Flip", id_flip, fx_parameter_kind::flag, flip_, 0.0, 1.0, false,
                             "Flip the source image");
    parameters_.emplace_back("Dump Debug Data", id_dump_debug_data, fx_parameter_kind::trigger, 0.0, 0.0, 1.0,
                             0.0, "Dump debug sata to logs");
}

convert_format_fx::~convert_format_fx()
{
    stop_sender();
    readback_pbo_.reset();
    if (ssbo_ != 0)
    {
        if (ssbo_data_ != nullptr)
            glUnmapNamedBuffer(ssbo_);
        glDeleteBuffers(1, &ssbo_);
    }
}

int32_t convert_format_fx::bit_depth_of(int32_t channel)
{
    switch (channel)
    {
    case 0:
        return 8;
    case 1:
        return 10;
    case 2:
        return 12;
    default:
        report_assertion(false, "false", source_file, __LINE__);
        return 0;
    }
}

void convert_format_fx::prepare_programs()
{
    program_set& set = programs();
    if (!set.no_conversion.is_loaded())
    {
        const gl::program_text text = video::no_conversion_fp_program();
        set.no_conversion.load(text.source, text.entry);
    }
    if (!set.conversion_32_to_30_be.is_loaded())
    {
        const gl::program_text text = video::conversion_32_to_30_be_fp_program();
        set.conversion_32_to_30_be.load(text.source, text.entry);
    }
    if (!set.compute || !set.compute->get_glsl().is_linked())
    {
        set.compute = std::make_unique<gl::program>();
        set.compute->lang_ = gl::shader_lang::glsl;
        const gl::program_text text = video::pgroup_pack_compute_program();
        if (set.compute->compute_.compile(gl::shader_lang::glsl, gl::shader_type::compute, text.source,
                                          text.entry))
            set.compute->link();
    }
}

void convert_format_fx::release_programs()
{
    program_set& set = programs();
    set.no_conversion.unload();
    set.conversion_32_to_30_be.unload();
    set.compute.reset();
}

gl::cg::fragment_program& convert_format_fx::no_conversion_program()
{
    return programs().no_conversion;
}

gl::cg::fragment_program& convert_format_fx::conversion_32_to_30_be_program()
{
    return programs().conversion_32_to_30_be;
}

gl::program& convert_format_fx::convert_format_cs_program()
{
    program_set& set = programs();
    if (!set.compute)
        set.compute = std::make_unique<gl::program>();
    return *set.compute;
}

std::vector<uint8_t> convert_format_fx::get_fs_debug_bytes() const
{
    std::lock_guard<std::recursive_mutex> lock(debug_mutex_);
    return fs_debug_bytes_;
}

void convert_format_fx::init()
{
    const fx_parameter* channel = find_parameter(id_channel);
    const fx_parameter* format = find_parameter(id_format);
    const fx_parameter* path = find_parameter(id_codepath);
    const fx_parameter* flip = find_parameter(id_flip);
    channel_ = channel != nullptr ? int32_t(channel->value) : -1;
    format_ = format != nullptr ? int32_t(format->value) : -1;
    codepath_ = path != nullptr ? int32_t(path->value) : -1;
    flip_ = !(flip != nullptr && flip->value == 0.0);
    bit_depth_ = bit_depth_of(channel_);

    glCreateBuffers(1, &ssbo_);
    glNamedBufferStorage(ssbo_, GLsizeiptr(ssbo_size), nullptr,
                         GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT |
                             GL_DYNAMIC_STORAGE_BIT);
    ssbo_data_ = glMapNamedBufferRange(ssbo_, 0, GLsizeiptr(ssbo_size),
                                       GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    if (ssbo_data_ == nullptr)
        log_stream::error() << "Failed to map ssbo data.";
}

void convert_format_fx::release()
{
    if (sender_thread_.joinable())
        stop_sender();
    else
        readback_pbo_.reset();
    stream_texture_.reset_shared_data();
    if (ssbo_ != 0)
    {
        if (ssbo_data_ != nullptr)
            glUnmapNamedBuffer(ssbo_);
        glDeleteBuffers(1, &ssbo_);
    }
    ssbo_ = 0;
    ssbo_data_ = nullptr;
}

void convert_format_fx::process(int32_t width, int32_t height)
{
    named_scope scope("convert_format - render_impl");
    if (input_textures_.empty() || !input_textures_[0].is_valid())
        return;
    gl::texture_rectangle& input = input_textures_[0];
    const bool flipped = input.flipped_;
    if (flip_)
        input.flipped_ = !flipped;
    switch (codepath_)
    {
    case codepath_nop:
        if (no_conversion_program().is_loaded())
        {
            no_conversion_program().enable();
            no_conversion_program().set_parameter_sampler(0, input.get_id());
            input.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
            no_conversion_program().disable();
        }
        break;
    case codepath_fs:
        render_stream(input);
        clear_to_grey(0.3f);
        break;
    case codepath_cs:
        run_cs_conversion(input);
        clear_to_grey(0.6f);
        break;
    case codepath_cpu:
        clear_to_grey(0.9f);
        break;
    default:
        report_assertion(false, "false", source_file, __LINE__);
        break;
    }
    input.flipped_ = flipped;
}

bool convert_format_fx::handle_event(kglui::event& event, std::vector<fx_parameter*>& changed)
{
    const bool handled = light_fx::handle_event(event, changed);
    if (!handled)
        return false;
    const bool query = event.type == query_event_type;
    switch (int64_t(event.id) - int64_t(base_id_))
    {
    case id_channel:
        channel_ = event.i;
        break;
    case id_format:
        format_ = event.i;
        break;
    case id_codepath:
        codepath_ = event.i;
        break;
    case id_flip:
        flip_ = event.b;
        break;
    case id_dump_debug_data:
        if (!query)
            dump_debug_data();
        break;
    default:
        break;
    }
    return handled;
}

bool convert_format_fx::run_cs_conversion(const gl::texture_rectangle& input)
{
    named_scope scope("convert_format - cs_run_program");
    gl::program& program = convert_format_cs_program();
    const int64_t width = input.get_width();
    const int64_t height = input.get_height();
    unsigned selector = 0;
    unsigned image_format = 0;
    GLint max_groups = 0;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &max_groups);
    const int64_t words = video::packed_image_words(width, height);
    const int64_t groups = video::packed_image_groups(width, height);
    const bool readable = image_format_of(input.get_format(), selector, image_format);
    if (!readable || words * 4 > ssbo_size || groups > max_groups || ssbo_ == 0)
    {
        if (!cs_refusal_reported_)
            log_stream::error() << "convert_format : a " << width << " x " << height
                                << " picture of format 0x" << std::hex << input.get_format() << std::dec
                                << (readable ? " does not fit the packing buffer"
                                             : " cannot be read by the packing")
                                << "; nothing is converted.";
        cs_refusal_reported_ = true;
        return false;
    }
    program.set_1ui("src_image_format", selector);
    if (!program.enable())
    {
        log_stream::error() << "Failed to enable program";
        return false;
    }
    glBindImageTexture(0, input.get_id(), 0, GL_FALSE, 0, GL_READ_ONLY, image_format);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, ssbo_);
    glDispatchCompute(GLuint(groups), 1, 1);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, image_format);
    program.disable();
    {
        named_scope barrier("convert_format - glMemoryBarrier");
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    }
    GLsync fence = nullptr;
    {
        named_scope fencing("convert_format - glFenceSync");
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    if (ssbo_data_ != nullptr && fence != nullptr)
    {
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        cs_debug_bytes_.resize(32);
        std::memcpy(cs_debug_bytes_.data(), ssbo_data_, 32);
    }
    if (fence != nullptr)
        glDeleteSync(fence);
    return true;
}

void convert_format_fx::dump_debug_data()
{
    std::vector<uint8_t> fs_bytes = get_fs_debug_bytes();
    log_stream::warning() << "Debug Dump";
    log_stream::warning() << "----------";
    log_stream::warning() << "FS: " << hex_text(fs_bytes);
    log_stream::warning() << "FS: " << bit_text(fs_bytes, true, bit_depth_);
    log_stream::warning() << "CS: " << hex_text(cs_debug_bytes_);
    log_stream::warning() << "CS: " << bit_text(cs_debug_bytes_, false, bit_depth_);
    log_stream::warning() << "----------";
}

} // namespace krel::media::fx
