// Rendering contexts on real GLX contexts under Xvfb: activation per thread,
// the command queue, swaps and their hooks, destruction, and the process-wide
// steps of the first context.
#include "krel/gl/cuda/cuda_manager.h"
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/gl_impl.h"
#include "tests/support/gl_test_support.h"

#include <gtest/gtest.h>

// Last: the X headers define macros (None, Bool) that gtest's headers use as names.
#include "krel/gl/win32/glx_platform.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace krel::gl::test
{
namespace
{

class gl_context_test : public gl_fixture
{
};

TEST_F(gl_context_test, window_context_draws_and_reads_back_its_pixels)
{
    auto window = make_window("draw", 32, 24);
    ASSERT_TRUE(window->has_window());
    gl_context* context = window->get_context();
    ASSERT_NE(context->get_render_context(), nullptr);
    EXPECT_EQ(gl_context::get_current_context(), context);
    EXPECT_GE(context->get_major_version(), 4);

    clear_to(0.0f, 1.0f, 0.0f);
    const auto pixel = read_pixel(5, 5);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(context->swap_buffers());
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_context_test, the_requested_version_falls_back_to_one_the_driver_has)
{
    // llvmpipe stops at 4.5: asking for 4.6 gives 4.5 and says so.
    get_gl_settings().set_version(4, 6);
    auto window = make_window();
    gl_context* context = window->get_context();
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_EQ(context->get_major_version(), major);
    EXPECT_EQ(context->get_minor_version(), minor);
    if (major == 4 && minor == 5)
    {
        EXPECT_TRUE(logged("Could not create an OpenGL 4.6 context ; using 4.5."));
    }
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0);
}

TEST_F(gl_context_test, each_thread_has_its_own_current_context)
{
    auto window = make_window();
    gl_context* main_context = window->get_context();
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(worker->get_hdc(), main_context->get_hdc()) << "workers draw on a hidden window of their own";

    gl_context* seen_on_worker = nullptr;
    gl_context* seen_after_release = main_context;
    bool made = false;
    std::thread thread([&] {
        made = worker->make_current();
        seen_on_worker = gl_context::get_current_context();
        worker->release_current();
        seen_after_release = gl_context::get_current_context();
    });
    thread.join();
    EXPECT_TRUE(made);
    EXPECT_EQ(seen_on_worker, worker.get());
    EXPECT_EQ(seen_after_release, nullptr);
    // The worker's release removed only its own entry.
    EXPECT_EQ(gl_context::get_current_context(), main_context);
}

TEST_F(gl_context_test, posted_commands_run_on_the_owning_threads_next_make_current_swap_or_release)
{
    auto window = make_window();
    gl_context* context = window->get_context();
    std::vector<int> order;

    context->post_command([&] { order.push_back(1); });
    context->post_command([&] {
        order.push_back(2);
        // Posted while the queue runs: waits for the next run.
        context->post_command([&] { order.push_back(4); });
    });
    EXPECT_TRUE(order.empty());
    context->make_current();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    context->post_command([&] { order.push_back(3); });
    context->swap_buffers();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
    context->post_command([&] { order.push_back(5); });
    context->release_current();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3, 5}));
    EXPECT_EQ(gl_context::get_current_context(), nullptr);
}

TEST_F(gl_context_test, a_command_for_a_context_without_render_context_is_dropped)
{
    gl_context context;
    bool ran = false;
    context.post_command([&] { ran = true; });
    context.run_pending_commands();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(logged("Command sent to an invalid gl_context."));
    EXPECT_TRUE(logged("Assertion: render_context_"));
}

TEST_F(gl_context_test, a_swap_fires_the_hooks_in_order_even_when_it_fails)
{
    auto window = make_window();
    std::vector<int> events;
    gl_hooks* hooks = gl_hooks::instance();
    const uint64_t ids[] = {hooks->add_listener(gl_hooks::frame_done, [&](gl_hooks::gl_event e) { events.push_back(e); }),
                            hooks->add_listener(gl_hooks::swap_end, [&](gl_hooks::gl_event e) { events.push_back(e); }),
                            hooks->add_listener(gl_hooks::swap_begin, [&](gl_hooks::gl_event e) { events.push_back(e); })};

    EXPECT_TRUE(window->get_context()->swap_buffers());
    EXPECT_EQ(events, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(gl_context::is_current_context_main());

    // A context without a drawable cannot swap: still 2, 3, 4.
    events.clear();
    gl_context orphan;
    EXPECT_FALSE(orphan.swap_buffers());
    EXPECT_EQ(events, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(logged("swap_buffers : SwapBuffers() failed : "));
    EXPECT_FALSE(gl_context::is_current_context_main());

    for (uint64_t id : ids)
        EXPECT_TRUE(hooks->remove_listener(id));
}

int failures_before_success = 0;
int make_current_calls = 0;

bool flaky_make_current(Display* display, GLXDrawable drawable, GLXContext context)
{
    ++make_current_calls;
    if (make_current_calls <= failures_before_success)
    {
        glx::set_last_error(BadAccess, "busy");
        return false;
    }
    return glXMakeCurrent(display, drawable, context) == True;
}

TEST_F(gl_context_test, make_current_retries_up_to_ten_times)
{
    auto window = make_window();
    gl_context* context = window->get_context();

    failures_before_success = 2;
    make_current_calls = 0;
    glx::set_make_current_function(&flaky_make_current);
    EXPECT_TRUE(context->make_current());
    glx::set_make_current_function(nullptr);
    EXPECT_EQ(make_current_calls, 3);
    std::vector<std::string> warnings;
    for (const std::string& text : texts_at(log_level_warning))
        if (text.rfind("make_current", 0) == 0)
            warnings.push_back(text);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].rfind("make_current : wglMakeCurrent() failed (attempt 1/10) : err=10 (0xA) busy", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("make_current : wglMakeCurrent() failed (attempt 2/10) : ", 0), 0u);
    EXPECT_EQ(warnings[2], "make_current : wglMakeCurrent() succeeded (attempt 3/10)");

    failures_before_success = 100;
    make_current_calls = 0;
    glx::set_make_current_function(&flaky_make_current);
    EXPECT_FALSE(context->make_current());
    glx::set_make_current_function(nullptr);
    EXPECT_EQ(make_current_calls, 10);
    EXPECT_EQ(count_logged("make_current : wglMakeCurrent() failed (attempt"), 12);
    EXPECT_TRUE(logged("make_current : wglMakeCurrent() failed."));
    // The thread's entry is left as it was.
    EXPECT_EQ(gl_context::get_current_context(), context);
}

TEST_F(gl_context_test, destroy_restores_the_context_that_was_current)
{
    auto first = make_window("first");
    auto second = make_window("second");
    gl_context* first_context = first->get_context();
    gl_context* second_context = second->get_context();
    first_context->make_current();

    std::vector<int> events;
    const uint64_t id =
        gl_hooks::instance()->add_listener(gl_hooks::context_destroy, [&](gl_hooks::gl_event e) {
            events.push_back(e);
            // The context being destroyed is current while its listeners run.
            EXPECT_EQ(gl_context::get_current_context(), second_context);
        });
    second_context->destroy();
    gl_hooks::instance()->remove_listener(id);
    EXPECT_EQ(events, (std::vector<int>{5}));
    EXPECT_EQ(second_context->get_render_context(), nullptr);
    EXPECT_EQ(gl_context::get_current_context(), first_context);

    // Destroying the current context leaves none current.
    first_context->destroy();
    EXPECT_EQ(gl_context::get_current_context(), nullptr);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    // Destroyed contexts can be made again.
    EXPECT_TRUE(first->init_context(false, 0, true));
    EXPECT_NE(first_context->get_render_context(), nullptr);
}

TEST_F(gl_context_test, the_current_render_context_is_the_window_systems_whoever_made_it_current)
{
    auto window = make_window("current");
    gl_context* context = window->get_context();
    EXPECT_EQ(gl_context::get_current_render_context(), context->get_render_context());
    EXPECT_TRUE(gl_context::has_current_render_context());
    context->release_current();
    EXPECT_FALSE(gl_context::has_current_render_context());

    // Made current behind the context layer's back: the record knows nothing,
    // the window system does.
    ASSERT_TRUE(glXMakeCurrent(glx::get_display(), context->get_hdc(), context->get_render_context()));
    EXPECT_EQ(gl_context::get_current_context(), nullptr);
    EXPECT_EQ(gl_context::get_current_render_context(), context->get_render_context());
    glXMakeCurrent(glx::get_display(), None, nullptr);
    EXPECT_EQ(gl_context::get_current_render_context(), nullptr);
}

TEST_F(gl_context_test, a_context_made_without_making_it_current_gets_the_debug_filters_itself)
{
    // The first context reports driver errors.
    get_gl_settings().set_debug_context(true);
    get_gl_settings().set_debug_output(true);
    auto first = make_window("first");
    gl_context* first_context = first->get_context();

    // The next one is made with every message off, while the first stays current.
    get_gl_settings().debug_output = false;
    gl_window second("second", 0, 0, 32, 32, 0u, false);
    second.init_context(false, 0, false);
    EXPECT_EQ(gl_context::get_current_context(), first_context);
    EXPECT_EQ(glXGetCurrentContext(), first_context->get_render_context());

    glEnable(0xFFFF);
    glGetError();
    EXPECT_EQ(count_logged("GL> GL_INVALID_ENUM in glEnable(0xffff)"), 1) << "the first context still reports";

    second.get_context()->make_current();
    glEnable(0xFFFF);
    glGetError();
    EXPECT_EQ(count_logged("GL> GL_INVALID_ENUM in glEnable(0xffff)"), 1) << "the new context got its own filters";
}

TEST_F(gl_context_test, share_lists_needs_two_made_contexts_of_one_group)
{
    auto window = make_window();
    gl_context empty;
    EXPECT_FALSE(empty.share_lists(window->get_context()));
    EXPECT_FALSE(window->get_context()->share_lists(&empty));
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(window->get_context()->share_lists(worker.get()));
}

TEST_F(gl_context_test, init_without_a_window_makes_nothing)
{
    gl_context context;
    // No swap control under Xvfb: nothing to set.
    EXPECT_FALSE(context.init(nullptr, true, -1, true));
    EXPECT_EQ(context.get_render_context(), nullptr);
    EXPECT_FALSE(context.get_vsync());
}

TEST_F(gl_context_test, the_first_context_starts_glew_queries_the_limits_and_makes_the_cuda_manager)
{
    auto window = make_window();
    EXPECT_TRUE(is_glew_ready());
    GLint texture_size = 0;
    GLint depth = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_size);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &depth);
    EXPECT_EQ(get_max_texture_width(), texture_size);
    EXPECT_EQ(get_max_texture_height(), texture_size);
    EXPECT_EQ(get_max_framebuffer_width(), texture_size);
    EXPECT_GT(get_max_framebuffer_height(), 0);

    EXPECT_TRUE(cuda_manager::has_instance());
    EXPECT_EQ(cuda_manager::instance()->get_device_id(), -1);
    EXPECT_EQ(cuda_manager::instance()->make_current(), cuda_manager::status_no_device);

    // The last context's end deletes the manager; the next context makes one.
    window.reset();
    EXPECT_EQ(gl_context::get_live_context_count(), 0);
    EXPECT_FALSE(cuda_manager::has_instance());
    auto again = make_window();
    EXPECT_TRUE(cuda_manager::has_instance());
}

TEST_F(gl_context_test, a_single_process_logs_the_limits_and_glew_once)
{
    // Runs in a process of its own under CTest: the first context logs both.
    const bool first_in_process = !is_glew_ready();
    auto window = make_window();
    if (first_in_process)
    {
        const std::string expected = "GL - Max texture size " + std::to_string(get_max_texture_width()) + " x " +
                                     std::to_string(get_max_texture_height()) + " x " +
                                     std::to_string(get_max_texture_depth());
        EXPECT_TRUE(logged(expected)) << expected;
        EXPECT_TRUE(logged("GL - Max framebuffer size "));
        EXPECT_EQ(count_logged("GLEW initialized successfully"), 1);
    }
    // Later calls do nothing and say nothing.
    const int before = count_logged("GLEW");
    EXPECT_FALSE(init_glew());
    EXPECT_EQ(count_logged("GLEW"), before);
}

TEST_F(gl_context_test, extensions_match_whole_tokens_of_the_window_system_list)
{
    auto window = make_window();
    EXPECT_TRUE(has_extension("GLX_ARB_multisample"));
    EXPECT_FALSE(has_extension("GLX_ARB_multi"));
    EXPECT_FALSE(has_extension("GL_KHR_debug")) << "only the window-system list is searched";
    EXPECT_FALSE(has_extension(""));
}

TEST_F(gl_context_test, video_memory_queries_leave_no_gl_error)
{
    auto window = make_window();
    const double total = get_total_video_memory_kb();
    const double available = get_available_video_memory_kb();
    EXPECT_GE(total, 0.0);
    EXPECT_LE(available, total);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace krel::gl::test
