#include "krel/gl/win32/gl_context_win32_impl.h"

#include "krel/gl/cuda/cuda_manager.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gl_debug_output.h"
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/gl_impl.h"
#include "krel/gl/gl_settings.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <atomic>
#include "krel/threading/thread_id.h"

#include <GL/glew.h>

#include "krel/gl/win32/glx_platform.h"

#include <GL/glxext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <sstream>
#include <utility>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/win32/gl_context_win32_impl";
constexpr int make_current_attempts = 10;

// Held around every activation and deletion of a context.
std::recursive_mutex& glx_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& map_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::unordered_map<uint32_t, gl_context*>& current_map()
{
    static std::unordered_map<uint32_t, gl_context*> map;
    return map;
}

std::atomic<int> live_contexts{0};
std::atomic<native_context> main_render_context{nullptr};
std::once_flag limits_once;

// The live render contexts: every new context shares with the first of them.
std::mutex& share_mutex()
{
    static std::mutex mutex;
    return mutex;
}

struct share_entry
{
    native_context context;
    int group;
};

std::vector<share_entry>& share_entries()
{
    static std::vector<share_entry> entries;
    return entries;
}

int next_share_group = 1;

int find_group(native_context context)
{
    std::lock_guard<std::mutex> lock(share_mutex());
    for (const share_entry& entry : share_entries())
        if (entry.context == context)
            return entry.group;
    return 0;
}

bool debug_output_on()
{
    return get_gl_settings().debug_output;
}

std::string pointer_text(const void* pointer)
{
    std::ostringstream text;
    text << pointer;
    return text.str();
}

using create_context_attribs_t = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using debug_message_control_t = void (*)(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean);
using debug_message_callback_t = void (*)(GLDEBUGPROC, const void*);
using swap_interval_ext_t = void (*)(Display*, GLXDrawable, int);
using swap_interval_mesa_t = int (*)(unsigned int);
using get_swap_interval_mesa_t = int (*)();

void* get_proc(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Creates a context of the given version; null when the driver refuses it.
GLXContext create_versioned(Display* display, GLXFBConfig config, GLXContext share, int major, int minor,
                            bool debug, create_context_attribs_t create)
{
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                              major,
                              GLX_CONTEXT_MINOR_VERSION_ARB,
                              minor,
                              GLX_CONTEXT_PROFILE_MASK_ARB,
                              GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                              GLX_CONTEXT_FLAGS_ARB,
                              debug ? GLX_CONTEXT_DEBUG_BIT_ARB : 0,
                              None};
    glx::clear_last_error();
    GLXContext context = create(display, config, share, True, attributes);
    // A refused version is reported as an X error: wait for it before going on.
    glx::sync(display);
    if (context != nullptr && glx::get_last_error_code() != 0)
    {
        glXDestroyContext(display, context);
        context = nullptr;
    }
    return context;
}

// The bit position of the lowest set bit of a colour mask.
int mask_shift(unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while ((mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

gl_context::gl_context()
{
    ++live_contexts;
}

gl_context::~gl_context()
{
    if (--live_contexts == 0 && cuda_manager::has_instance())
    {
        if (debug_output_on())
            log_stream::info() << "Singleton - cuda_manager - destruction";
        cuda_manager::destroy_instance();
    }
    destroy();
    // No thread may keep finding a context that is gone.
    std::lock_guard<std::recursive_mutex> lock(map_mutex());
    for (auto it = current_map().begin(); it != current_map().end();)
        it = it->second == this ? current_map().erase(it) : std::next(it);
}

bool gl_context::init(native_window window, bool vsync, int pixel_format, bool make_current)
{
    if (window != nullptr)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        {
            log_stream::error("gl.context") << "init() : the window has no X11 drawable : " << SDL_GetError();
        }
        else
        {
            window_ = window;
            display_ = info.info.x11.display;
            hdc_ = info.info.x11.window;
            glx::set_display(display_);
            // The window's visual is fixed when it is made: a pixel format that
            // differs cannot be set any more (the window must be made again).
            visual_id_ = glx::get_window_visual(display_, hdc_);
            if (pixel_format >= 0 && pixel_format != visual_id_)
            {
                glx::set_last_error(BadMatch, "the window was made with another pixel format (" +
                                                  std::to_string(visual_id_) + ")");
                log_stream::error("gl.context")
                    << "init() : SetPixelFormat failed : " << glx::get_last_error_string();
            }
            create_context(make_current);
        }
    }
    find_swap_control();
    return set_vsync(vsync);
}

bool gl_context::init_hidden(int pixel_format)
{
    Display* display = glx::get_display();
    if (display == nullptr)
    {
        log_stream::error("gl.context") << "init() : no display connection for a hidden window";
        return false;
    }
    const int visual = pixel_format >= 0 ? pixel_format : glx::plain_visual(display);
    XVisualInfo pattern{};
    pattern.visualid = VisualID(visual < 0 ? 0 : visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &pattern, &count);
    if (info == nullptr || count == 0)
    {
        log_stream::error("gl.context") << "init() : no visual " << visual << " for a hidden window";
        return false;
    }
    const Window root = RootWindow(display, info->screen);
    XSetWindowAttributes attributes{};
    colormap_ = XCreateColormap(display, root, info->visual, AllocNone);
    attributes.colormap = colormap_;
    attributes.border_pixel = 0;
    hidden_window_ = XCreateWindow(display, root, 0, 0, 16, 16, 0, info->depth, InputOutput, info->visual,
                                   CWColormap | CWBorderPixel, &attributes);
    XFree(info);
    display_ = display;
    hdc_ = hidden_window_;
    visual_id_ = visual;
    const bool made = create_context(false);
    find_swap_control();
    return made;
}

void gl_context::describe_format()
{
    GLXFBConfig config = glx::find_config(display_, visual_id_);
    auto attribute = [&](int name) { return glx::get_config_attribute(display_, config, name); };
    const int alpha_bits = attribute(GLX_ALPHA_SIZE);
    if (!report_assertion(alpha_bits > 0, "active_pfd.cAlphaBits > 0", source_name, __LINE__))
        log_stream::error("gl.context") << "init() - failed to find a context with *any* alpha bits - ";
    else if (alpha_bits < 8)
        log_stream::warning() << "init() - limited alpha support. Only " << alpha_bits
                              << " bits of alpha are available for the selected context.";
    if (!debug_output_on())
        return;
    unsigned long red_mask = 0;
    unsigned long green_mask = 0;
    unsigned long blue_mask = 0;
    if (XVisualInfo* info = config ? glXGetVisualFromFBConfig(display_, config) : nullptr)
    {
        red_mask = info->red_mask;
        green_mask = info->green_mask;
        blue_mask = info->blue_mask;
        XFree(info);
    }
    const int red = attribute(GLX_RED_SIZE);
    const int green = attribute(GLX_GREEN_SIZE);
    const int blue = attribute(GLX_BLUE_SIZE);
    const int accum_red = attribute(GLX_ACCUM_RED_SIZE);
    const int accum_green = attribute(GLX_ACCUM_GREEN_SIZE);
    const int accum_blue = attribute(GLX_ACCUM_BLUE_SIZE);
    const int accum_alpha = attribute(GLX_ACCUM_ALPHA_SIZE);
    const int colour_bits = red + green + blue;
    log_stream::info() << "GL Context Format: "
                       << "\nformat : " << visual_id_ << "\nColorsBits : " << colour_bits
                       << "\nAlphaBits : " << alpha_bits << "\nDepthBits : " << attribute(GLX_DEPTH_SIZE)
                       << "\nStencilBits : " << attribute(GLX_STENCIL_SIZE)
                       << "\niPixelType: " << ((attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) ? 0 : 1)
                       << "\ncRedBits: " << red << "\ncRedShift: " << mask_shift(red_mask)
                       << "\ncGreenBits: " << green << "\ncGreenShift: " << mask_shift(green_mask)
                       << "\ncBlueBits: " << blue << "\ncBlueShift: " << mask_shift(blue_mask)
                       << "\ncAlphaShift: " << (alpha_bits > 0 ? colour_bits : 0)
                       << "\ncAccumBits: " << accum_red + accum_green + accum_blue + accum_alpha
                       << "\ncAccumRedBits: " << accum_red << "\ncAccumGreenBits: " << accum_green
                       << "\ncAccumBlueBits: " << accum_blue << "\ncAccumAlphaBits: " << accum_alpha
                       << "\ncAuxBuffers: " << attribute(GLX_AUX_BUFFERS) << "\niLayerType: " << attribute(GLX_LEVEL);
}

bool gl_context::create_context(bool make_current)
{
    const gl_settings& settings = get_gl_settings();
    describe_format();
    GLXFBConfig config = glx::find_config(display_, visual_id_);
    if (config == nullptr)
    {
        log_stream::error("gl.context") << "init() : no frame-buffer configuration for pixel format " << visual_id_;
        return false;
    }

    // What was current on this thread, to put back when the new context is not
    // to stay current.
    Display* previous_display = glXGetCurrentDisplay();
    const GLXDrawable previous_draw = glXGetCurrentDrawable();
    const GLXDrawable previous_read = glXGetCurrentReadDrawable();
    GLXContext previous_context = glXGetCurrentContext();

    GLXContext share = nullptr;
    {
        std::lock_guard<std::mutex> lock(share_mutex());
        if (!share_entries().empty())
            share = share_entries().front().context;
    }

    auto create = reinterpret_cast<create_context_attribs_t>(get_proc("glXCreateContextAttribsARB"));
    const bool has_create = glx::get_extensions(display_).find("GLX_ARB_create_context") != std::string::npos;
    GLXContext full_context = nullptr;
    int major = settings.major_version;
    int minor = settings.minor_version;
    if (report_assertion(create != nullptr && has_create, "glXCreateContextAttribsARB_l != nullptr", source_name,
                         __LINE__, "Could not retrieve address of glXCreateContextAttribsARB()."))
    {
        full_context = create_versioned(display_, config, share, major, minor, settings.debug_context, create);
        if (full_context == nullptr && (major > 4 || (major == 4 && minor > 5)))
        {
            // Mesa's software renderer stops at 4.5: take that rather than a
            // context without the modern entry points.
            full_context = create_versioned(display_, config, share, 4, 5, settings.debug_context, create);
            if (full_context != nullptr)
            {
                // Expected on this platform: at INFO (a warning would open
                // the log window at every start).
                log_stream::info("gl.context") << "Could not create an OpenGL " << major << "." << minor
                                               << " context ; using 4.5.";
                major = 4;
                minor = 5;
            }
        }
        if (debug_output_on())
            log_stream::info() << "OPENGL New Context : " << pointer_text(full_context);
        report_assertion(full_context != nullptr, "full_context != nullptr", source_name, __LINE__,
                         "Could not allocate OpenGL context.");
    }

    if (full_context != nullptr)
    {
        bool ok = false;
        {
            std::lock_guard<std::recursive_mutex> lock(glx_mutex());
            ok = glx::make_current(display_, hdc_, full_context);
        }
        report_assertion(ok, "ok", source_name, __LINE__, "Could not activate OpenGL context.");
        if (ok)
        {
            if (debug_output_on())
                log_stream::info() << "Activated OpenGL " << major << "." << minor
                                   << (settings.debug_context ? " (Debug)" : "") << " context.";
            render_context_ = full_context;
            major_version_ = major;
            minor_version_ = minor;
            if (settings.debug_context)
            {
                auto control = reinterpret_cast<debug_message_control_t>(get_proc("glDebugMessageControl"));
                if (report_assertion(control != nullptr, "glDebugMessageControl_l != nullptr", source_name, __LINE__,
                                     "Could not retrieve address of glDebugMessageControl()."))
                    control(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
                auto callback = reinterpret_cast<debug_message_callback_t>(get_proc("glDebugMessageCallback"));
                if (report_assertion(callback != nullptr, "glDebugMessageCallback_l != nullptr", source_name,
                                     __LINE__, "Could not retrieve address of glDebugMessageCallback()."))
                    callback(reinterpret_cast<GLDEBUGPROC>(&debug_callback), this);
                glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
                glEnable(GL_DEBUG_OUTPUT);
            }
        }
        else
        {
            std::lock_guard<std::recursive_mutex> lock(glx_mutex());
            glXDestroyContext(display_, full_context);
        }
    }

    if (render_context_ == nullptr)
    {
        log_stream::warning() << "Could not activate full OpenGL context ; using generic one.";
        glx::clear_last_error();
        GLXContext generic = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, share, True);
        glx::sync(display_);
        bool ok = false;
        if (generic != nullptr)
        {
            std::lock_guard<std::recursive_mutex> lock(glx_mutex());
            ok = glx::make_current(display_, hdc_, generic);
        }
        if (!ok)
        {
            if (generic != nullptr)
                glXDestroyContext(display_, generic);
            log_stream::error("gl.context") << "init() : no OpenGL context could be made : "
                                            << glx::get_last_error_string();
            if (previous_context != nullptr)
                glXMakeCurrent(previous_display, previous_draw, previous_context);
            return false;
        }
        render_context_ = generic;
        GLint version_major = 0;
        GLint version_minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &version_major);
        glGetIntegerv(GL_MINOR_VERSION, &version_minor);
        major_version_ = version_major;
        minor_version_ = version_minor;
    }

    {
        std::lock_guard<std::mutex> lock(share_mutex());
        int group = 0;
        for (const share_entry& entry : share_entries())
            if (entry.context == share)
                group = entry.group;
        share_entries().push_back({render_context_, share != nullptr ? group : next_share_group++});
    }

    // The process-wide steps run while the new context is current, so that the
    // debug filters reach the new context, also when it does not stay current.
    std::call_once(limits_once, [] { query_limits(); });
    init_glew();
    settings.apply_message_filter();
    cuda_manager::instance();

    if (make_current)
    {
        if (debug_output_on())
            log_stream::info() << "Context : " << pointer_text(render_context_) << " - make current upon creation";
        this->make_current();
    }
    else if (previous_context != nullptr)
    {
        if (debug_output_on())
            log_stream::info() << "Original Context : " << pointer_text(previous_context)
                               << " - make current upon creation";
        std::lock_guard<std::recursive_mutex> lock(glx_mutex());
        glXMakeContextCurrent(previous_display, previous_draw, previous_read, previous_context);
    }
    else
    {
        // Left current nowhere: the thread that uses it makes it current (GLX
        // refuses a context that is still current on another thread).
        std::lock_guard<std::recursive_mutex> lock(glx_mutex());
        glXMakeCurrent(display_, None, nullptr);
    }
    return true;
}

void gl_context::find_swap_control()
{
    Display* display = display_ != nullptr ? display_ : glx::get_display();
    const std::string extensions = glx::get_extensions(display);
    auto listed = [&](const char* name) {
        const std::string token = std::string(" ") + name + " ";
        return (" " + extensions + " ").find(token) != std::string::npos;
    };
    swap_interval_ext_ = listed("GLX_EXT_swap_control") ? get_proc("glXSwapIntervalEXT") : nullptr;
    swap_interval_mesa_ = listed("GLX_MESA_swap_control") ? get_proc("glXSwapIntervalMESA") : nullptr;
    get_swap_interval_mesa_ = listed("GLX_MESA_swap_control") ? get_proc("glXGetSwapIntervalMESA") : nullptr;
    if (listed("GLX_EXT_swap_control"))
        report_assertion(swap_interval_ext_ != nullptr, "__glewXSwapIntervalEXT != 0", source_name, __LINE__);
}

bool gl_context::get_vsync()
{
    if (swap_interval_ext_ != nullptr && display_ != nullptr && hdc_ != 0)
    {
        unsigned int interval = 0;
        glXQueryDrawable(display_, hdc_, GLX_SWAP_INTERVAL_EXT, &interval);
        return interval > 0;
    }
    if (get_swap_interval_mesa_ != nullptr)
        return reinterpret_cast<get_swap_interval_mesa_t>(get_swap_interval_mesa_)() > 0;
    return false;
}

bool gl_context::set_vsync(bool on)
{
    if (swap_interval_ext_ != nullptr && display_ != nullptr && hdc_ != 0)
    {
        reinterpret_cast<swap_interval_ext_t>(swap_interval_ext_)(display_, hdc_, on ? 1 : 0);
        return true;
    }
    if (swap_interval_mesa_ != nullptr)
        return reinterpret_cast<swap_interval_mesa_t>(swap_interval_mesa_)(on ? 1 : 0) == 0;
    return false;
}

int gl_context::check_format(native_window window, int context_type)
{
    Display* display = glx::get_display();
    if (window != nullptr)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        {
            display = info.info.x11.display;
            hdc_ = info.info.x11.window;
        }
    }
    if (context_type == int(context_type::multisample) &&
        glx::get_extensions(display).find("GLX_ARB_multisample") == std::string::npos)
        return -1;
    if (display == nullptr)
    {
        log_stream::error() << "gl_context_win32::check_format() - unable to get function wglChoosePixelFormatARB, "
                               "error : "
                            << glx::get_last_error_string() << "\n current GL Context : "
                            << pointer_text(glXGetCurrentContext());
        return -1;
    }
    std::vector<int> attributes = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                   GLX_DEPTH_SIZE,   16,   GLX_STENCIL_SIZE,  8,
                                   GLX_DOUBLEBUFFER, True};
    switch (context_type)
    {
    case int(context_type::float16):
        attributes.insert(attributes.end(), {GLX_RENDER_TYPE, GLX_RGBA_FLOAT_BIT_ARB, GLX_RED_SIZE, 16, GLX_GREEN_SIZE,
                                             16, GLX_BLUE_SIZE, 16, GLX_ALPHA_SIZE, 16});
        break;
    case int(context_type::rgb10_a2):
        attributes.insert(attributes.end(), {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 10, GLX_GREEN_SIZE, 10,
                                             GLX_BLUE_SIZE, 10, GLX_ALPHA_SIZE, 2});
        break;
    default:
        attributes.insert(attributes.end(), {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                             GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8});
        if (context_type == int(context_type::multisample))
            attributes.insert(attributes.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4});
        break;
    }
    const int format = glx::choose_visual(display, attributes);
    if (format >= 0)
    {
        if (debug_output_on())
            log_stream::info() << "OPENGL Found pixel_format: " << format << " for context_type: " << context_type;
        return format;
    }
    log_stream::info() << "OPENGL FAILED to find a suitable pixel_format for context_type: " << context_type;
    return -1;
}

bool gl_context::share_lists(gl_context* other)
{
    if (other == nullptr || render_context_ == nullptr || other->render_context_ == nullptr)
        return false;
    return shares_objects(render_context_, other->render_context_);
}

bool gl_context::shares_objects(native_context first, native_context second)
{
    // GLX shares only at creation: both must have been made into one group.
    if (first == nullptr || second == nullptr)
        return false;
    const int group = find_group(first);
    return group != 0 && group == find_group(second);
}

void gl_context::destroy()
{
    if (render_context_ != nullptr)
    {
        gl_context* previous = get_current_context();
        const bool switched = previous != this;
        if (switched)
            make_current();
        gl_hooks::instance()->trigger(gl_hooks::context_destroy);
        for (context_object_kind kind :
             {context_object_kind::framebuffer, context_object_kind::query, context_object_kind::vertex_array})
        {
            std::lock_guard<std::recursive_mutex> lock(table_mutex_);
            auto& records = table(kind);
            while (!records.empty())
            {
                auto node = records.extract(records.begin());
                destroy_record(kind, std::move(node.mapped()));
            }
        }
        bound_framebuffer_ = nullptr;
        if (program_pipeline_ != 0 && glXGetCurrentContext() == render_context_ && glDeleteProgramPipelines)
            glDeleteProgramPipelines(1, &program_pipeline_);
        program_pipeline_ = 0;
        release_current();
        {
            std::lock_guard<std::recursive_mutex> lock(glx_mutex());
            glXDestroyContext(display_, render_context_);
        }
        {
            std::lock_guard<std::mutex> lock(share_mutex());
            auto& entries = share_entries();
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const share_entry& entry) { return entry.context == render_context_; }),
                          entries.end());
        }
        native_context expected = render_context_;
        main_render_context.compare_exchange_strong(expected, nullptr);
        render_context_ = nullptr;
        if (switched && previous != nullptr)
            previous->make_current();
    }
    if (hidden_window_ != 0 && display_ != nullptr)
    {
        XDestroyWindow(display_, hidden_window_);
        XFreeColormap(display_, colormap_);
        XFlush(display_);
        hidden_window_ = 0;
        colormap_ = 0;
        hdc_ = 0;
    }
    if (window_ != nullptr && hdc_ != 0)
    {
        window_ = nullptr;
        hdc_ = 0;
    }
}

bool gl_context::make_current()
{
    bool ok = false;
    for (int attempt = 1; attempt <= make_current_attempts; ++attempt)
    {
        glx::clear_last_error();
        {
            std::lock_guard<std::recursive_mutex> lock(glx_mutex());
            ok = glx::make_current(display_, hdc_, render_context_);
        }
        if (ok)
        {
            if (attempt > 1)
                log_stream::warning("gl.context") << "make_current : wglMakeCurrent() succeeded (attempt " << attempt
                                                  << "/" << make_current_attempts << ")";
            break;
        }
        log_stream::warning("gl.context") << "make_current : wglMakeCurrent() failed (attempt " << attempt << "/"
                                          << make_current_attempts << ") : " << glx::get_last_error_string();
    }
    report_assertion(ok, "ok", source_name, __LINE__);
    if (!ok)
    {
        log_stream::error("gl.context") << "make_current : wglMakeCurrent() failed.";
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(map_mutex());
        current_map()[threading::get_current_thread_id()] = this;
    }
    run_pending_commands();
    return true;
}

bool gl_context::release_current()
{
    run_pending_commands();
    bool ok = false;
    glx::clear_last_error();
    {
        std::lock_guard<std::recursive_mutex> lock(glx_mutex());
        ok = glx::make_current(display_ != nullptr ? display_ : glx::get_display(), None, nullptr);
    }
    if (!ok)
    {
        log_stream::error("gl.context") << "release_current : wglMakeCurrent( NULL , NULL ) failed : "
                                        << glx::get_last_error_string();
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(map_mutex());
    current_map().erase(threading::get_current_thread_id());
    return true;
}

bool gl_context::swap_buffers()
{
    run_pending_commands();
    gl_hooks* hooks = gl_hooks::instance();
    hooks->trigger(gl_hooks::swap_begin);
    main_render_context.store(render_context_);
    bool result = true;
    if (render_context_ == nullptr || display_ == nullptr || hdc_ == 0)
    {
        glx::set_last_error(BadDrawable, "the context has no drawable");
        log_stream::error("gl.context") << "swap_buffers : SwapBuffers() failed : " << glx::get_last_error_string();
        result = false;
    }
    else
    {
        glXSwapBuffers(display_, hdc_);
    }
    hooks->trigger(gl_hooks::swap_end);
    hooks->trigger(gl_hooks::frame_done);
    return result;
}

void gl_context::post_command(std::function<void()> command)
{
    if (!report_assertion(render_context_ != nullptr, "render_context_", source_name, __LINE__))
    {
        log_stream::error() << "Command sent to an invalid gl_context.";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
    commands_.push_back(std::move(command));
}

void gl_context::run_pending_commands()
{
    std::vector<std::function<void()>> commands;
    {
        std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
        commands.swap(commands_);
    }
    for (auto& command : commands)
        if (command)
            command();
}

size_t gl_context::get_pending_command_count() const
{
    std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
    return commands_.size();
}

gl_context* gl_context::get_current_context()
{
    std::lock_guard<std::recursive_mutex> lock(map_mutex());
    auto found = current_map().find(threading::get_current_thread_id());
    return found != current_map().end() ? found->second : nullptr;
}

native_context gl_context::get_current_render_context()
{
    return glXGetCurrentContext();
}

bool gl_context::is_current_context_main()
{
    GLXContext current = glXGetCurrentContext();
    return current != nullptr && current == main_render_context.load();
}

int gl_context::get_live_context_count()
{
    return live_contexts.load();
}

unsigned gl_context::get_program_pipeline()
{
    if (program_pipeline_ == 0 && glGenProgramPipelines != nullptr)
        glGenProgramPipelines(1, &program_pipeline_);
    return program_pipeline_;
}

// Per-context records.

gl_context::record_table& gl_context::table(context_object_kind kind)
{
    switch (kind)
    {
    case context_object_kind::framebuffer:
        return context_data_fb_;
    case context_object_kind::query:
        return context_data_query_;
    default:
        return context_data_va_;
    }
}

const gl_context::record_table& gl_context::table(context_object_kind kind) const
{
    return const_cast<gl_context*>(this)->table(kind);
}

context_data_base* gl_context::get_context_data(context_object* object)
{
    std::lock_guard<std::recursive_mutex> lock(table_mutex_);
    auto& records = table(object->get_kind());
    auto found = records.find(object->get_serial());
    if (found != records.end())
        return found->second.get();
    std::unique_ptr<context_data_base> record = object->make_context_data(this);
    record->context = this;
    record->owner = object;
    record->detached = false;
    record->serial = object->get_serial();
    object->add_context(this);
    context_data_base* result = record.get();
    records.emplace(object->get_serial(), std::move(record));
    return result;
}

context_data_base* gl_context::find_context_data(context_object_kind kind, uint64_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(table_mutex_);
    auto& records = table(kind);
    auto found = records.find(serial);
    return found != records.end() ? found->second.get() : nullptr;
}

context_data_base* gl_context::find_context_data(context_object_kind kind, const context_object* object)
{
    return object != nullptr ? find_context_data(kind, object->get_serial()) : nullptr;
}

bool gl_context::destroy_context_data(const context_object* object)
{
    return destroy_context_data(object->get_kind(), object->get_serial());
}

bool gl_context::destroy_context_data(context_object_kind kind, uint64_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(table_mutex_);
    auto& records = table(kind);
    auto found = records.find(serial);
    if (found == records.end())
    {
        static const char* const messages[] = {"Trying to destroy context data for a non-existing framebuffer.",
                                               "Trying to destroy context data for a non-existing query.",
                                               "Trying to destroy context data for a non-existing vertex_array."};
        report_assertion(false, "false", source_name, __LINE__, messages[int(kind)]);
        return false;
    }
    auto node = records.extract(found);
    destroy_record(kind, std::move(node.mapped()));
    return true;
}

void gl_context::destroy_record(context_object_kind kind, std::unique_ptr<context_data_base> record)
{
    const void* owner = record->owner;
    record->release();
    if (!record->detached && record->owner != nullptr)
        record->owner->remove_context(this);
    if (debug_output_on() && kind != context_object_kind::query)
        log_stream::info() << "Context " << pointer_text(this) << " released data for "
                           << (kind == context_object_kind::framebuffer ? "framebuffer " : "vertex_array ")
                           << pointer_text(owner);
    record.reset();
}

void gl_context::detach_context_data(context_object* object)
{
    const context_object_kind kind = object->get_kind();
    {
        std::lock_guard<std::recursive_mutex> lock(table_mutex_);
        if (context_data_base* record = find_context_data(kind, object->get_serial()))
            record->detached = true;
        object->remove_context(this);
    }
    // Only the object's serial travels: the object is gone when this runs, and
    // another object may live at its address by then.
    const uint64_t key = object->get_serial();
    post_command([this, kind, key] { destroy_context_data(kind, key); });
}

void gl_context::release_record(context_object_kind kind, uint64_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(table_mutex_);
    context_data_base* record = find_context_data(kind, serial);
    if (record != nullptr && !record->detached)
        record->release();
}

size_t gl_context::get_context_data_count(context_object_kind kind) const
{
    std::lock_guard<std::recursive_mutex> lock(table_mutex_);
    return table(kind).size();
}

void gl_context::release_framebuffers(bool managed_only)
{
    for (auto& [key, record] : context_data_fb_)
    {
        auto* data = static_cast<framebuffer_context_data*>(record.get());
        if (!managed_only || data->managed)
            data->release();
    }
}

} // namespace krel::gl
