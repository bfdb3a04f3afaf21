// Framebuffers, vertex arrays and queries used in several contexts: one GL name
// per context, records destroyed in their own context (at once or through the
// context's command queue), and the shutdown reports.
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/query_impl.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/timing/clock.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <sstream>
#include <thread>

namespace krel::gl::test
{
namespace
{

class context_objects_test : public gl_fixture
{
protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        first_ = make_window("first", 16, 16);
        second_ = make_window("second", 16, 16);
        a_ = first_->get_context();
        b_ = second_->get_context();
        a_->make_current();
    }
    void TearDown() override
    {
        second_.reset();
        first_.reset();
        gl_fixture::TearDown();
    }

    // Draws a colour through the bound framebuffer into a new 4 x 4 texture and
    // reads it back; returns the red byte (0 when nothing arrived).
    static int render_red_through(framebuffer& target, float red)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        target.bind();
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        target.push_viewport(0, 0, 4, 4);
        clear_to(red, 0.0f, 0.0f);
        const int value = read_pixel(1, 1)[0];
        target.pop_viewport();
        target.unbind();
        glDeleteTextures(1, &texture);
        return value;
    }

    std::unique_ptr<gl_window> first_;
    std::unique_ptr<gl_window> second_;
    gl_context* a_ = nullptr;
    gl_context* b_ = nullptr;
};

TEST_F(context_objects_test, a_framebuffer_used_in_two_contexts_has_a_name_in_each)
{
    framebuffer target;
    EXPECT_EQ(render_red_through(target, 1.0f), 255);
    b_->make_current();
    EXPECT_EQ(render_red_through(target, 0.5f), 128);

    auto* in_a = static_cast<framebuffer::context_data*>(a_->find_context_data(context_object_kind::framebuffer, &target));
    auto* in_b = static_cast<framebuffer::context_data*>(b_->find_context_data(context_object_kind::framebuffer, &target));
    ASSERT_NE(in_a, nullptr);
    ASSERT_NE(in_b, nullptr);
    EXPECT_NE(in_a, in_b);
    EXPECT_NE(in_a->read_fbo, 0u);
    EXPECT_NE(in_b->read_fbo, 0u);
    EXPECT_EQ(in_b->context, b_);
    EXPECT_EQ(target.context_count(), 2u);
    EXPECT_TRUE(glIsFramebuffer(in_b->read_fbo));
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, bind_and_unbind_restore_each_contexts_bindings_and_chain)
{
    framebuffer outer;
    framebuffer inner;
    outer.bind();
    auto* outer_data = outer.current_context_data();
    EXPECT_EQ(a_->get_bound_framebuffer(), outer_data);
    inner.bind();
    EXPECT_EQ(a_->get_bound_framebuffer(), inner.current_context_data());
    inner.unbind();
    EXPECT_EQ(a_->get_bound_framebuffer(), outer_data);
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(GLuint(draw), outer_data->draw_fbo);
    outer.unbind();
    EXPECT_EQ(a_->get_bound_framebuffer(), nullptr);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(draw, 0);

    // Misuse is reported and skipped.
    outer.unbind();
    EXPECT_TRUE(logged("Assertion: is_bound_"));
    outer.bind();
    outer.bind();
    EXPECT_TRUE(logged("Assertion: !is_bound_"));
    outer.unbind();
}

TEST_F(context_objects_test, destroyed_where_it_is_current_the_record_goes_at_once)
{
    auto target = std::make_unique<framebuffer>();
    target->bind();
    target->unbind();
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::framebuffer), 1u);
    target.reset();
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::framebuffer), 0u);
    EXPECT_EQ(a_->get_pending_command_count(), 0u);
}

TEST_F(context_objects_test, destroyed_elsewhere_the_other_context_deletes_its_names_at_its_next_command_run)
{
    get_gl_settings().debug_output = true;
    // Made in storage of the test's own, so that its address can still be
    // compared with once the object is gone.
    alignas(framebuffer) unsigned char storage[sizeof(framebuffer)];
    framebuffer* target = new (storage) framebuffer();
    const void* address = target;
    const uint64_t serial = target->get_serial();
    render_red_through(*target, 1.0f);
    b_->make_current();
    render_red_through(*target, 1.0f);
    auto* in_a = static_cast<framebuffer::context_data*>(a_->find_context_data(context_object_kind::framebuffer, serial));
    const GLuint name_in_a = in_a->read_fbo;

    // Destroyed while B is current: B's record goes now, A's waits for A.
    target->~framebuffer();
    EXPECT_EQ(b_->get_context_data_count(context_object_kind::framebuffer), 0u);
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::framebuffer), 1u);
    EXPECT_TRUE(a_->find_context_data(context_object_kind::framebuffer, serial)->detached);
    EXPECT_EQ(a_->get_pending_command_count(), 1u);

    a_->make_current();
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::framebuffer), 0u);
    EXPECT_FALSE(glIsFramebuffer(name_in_a));
    std::ostringstream expected;
    expected << "Context " << static_cast<const void*>(a_) << " released data for framebuffer "
             << address;
    EXPECT_TRUE(logged(expected.str())) << expected.str();
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, an_object_born_at_a_freed_address_gets_records_of_its_own)
{
    // Storage of the test's own, so that the second object takes the first
    // one's address.
    alignas(framebuffer) unsigned char storage[sizeof(framebuffer)];
    framebuffer* old_target = new (storage) framebuffer();
    render_red_through(*old_target, 1.0f);
    b_->make_current();
    render_red_through(*old_target, 1.0f);
    const uint64_t old_serial = old_target->get_serial();
    old_target->~framebuffer(); // A's record is detached, its destruction queued to A
    ASSERT_EQ(a_->get_pending_command_count(), 1u);

    framebuffer* new_target = new (storage) framebuffer();
    ASSERT_EQ(static_cast<void*>(new_target), static_cast<void*>(storage));
    EXPECT_NE(new_target->get_serial(), old_serial);
    // A is asked for the newcomer's record before it runs its queue.
    auto* fresh = static_cast<framebuffer::context_data*>(a_->get_context_data(new_target));
    EXPECT_FALSE(fresh->detached);
    EXPECT_EQ(fresh->read_fbo, 0u) << "no names of the object that lived here before";
    EXPECT_TRUE(new_target->has_context(a_));

    // The queued destruction takes only the old record.
    a_->make_current();
    EXPECT_EQ(a_->find_context_data(context_object_kind::framebuffer, old_serial), nullptr);
    EXPECT_EQ(a_->find_context_data(context_object_kind::framebuffer, new_target), fresh);
    EXPECT_EQ(render_red_through(*new_target, 1.0f), 255);
    EXPECT_TRUE(glIsFramebuffer(fresh->read_fbo));
    new_target->~framebuffer();
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::framebuffer), 0u);

    // The same for a vertex array.
    alignas(vertex_array) unsigned char array_storage[sizeof(vertex_array)];
    vertex_array* old_arrays = new (array_storage) vertex_array();
    old_arrays->bind();
    old_arrays->unbind();
    b_->make_current();
    old_arrays->bind();
    old_arrays->unbind();
    old_arrays->~vertex_array();
    vertex_array* new_arrays = new (array_storage) vertex_array();
    auto* fresh_array = static_cast<vertex_array::context_data*>(a_->get_context_data(new_arrays));
    EXPECT_FALSE(fresh_array->detached);
    EXPECT_EQ(fresh_array->name, 0u);
    a_->make_current();
    new_arrays->bind();
    EXPECT_NE(fresh_array->name, 0u);
    EXPECT_TRUE(glIsVertexArray(fresh_array->name));
    new_arrays->unbind();
    new_arrays->~vertex_array();
    EXPECT_EQ(a_->get_context_data_count(context_object_kind::vertex_array), 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, an_object_deleted_from_another_thread_is_queued_to_the_owning_context)
{
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    auto arrays = std::make_unique<vertex_array>();
    GLuint name_on_worker = 0;
    std::thread use([&] {
        ASSERT_TRUE(worker->make_current());
        arrays->bind();
        name_on_worker = arrays->current_context_data()->name;
        arrays->unbind();
        glFinish();
        worker->release_current();
    });
    use.join();
    ASSERT_NE(name_on_worker, 0u);
    EXPECT_EQ(worker->get_context_data_count(context_object_kind::vertex_array), 1u);

    // The main thread destroys it: the worker's context is current nowhere here.
    arrays.reset();
    EXPECT_EQ(worker->get_pending_command_count(), 1u);
    EXPECT_EQ(worker->get_context_data_count(context_object_kind::vertex_array), 1u);

    bool still_named = true;
    std::thread next([&] {
        ASSERT_TRUE(worker->make_current());
        still_named = glIsVertexArray(name_on_worker);
        worker->release_current();
    });
    next.join();
    EXPECT_FALSE(still_named);
    EXPECT_EQ(worker->get_context_data_count(context_object_kind::vertex_array), 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, a_context_destroyed_with_a_queued_destroy_reports_the_missing_record_later)
{
    // A is current here; a worker thread destroys an array A also used.
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    auto arrays = std::make_unique<vertex_array>();
    arrays->bind();
    std::thread thread([&] {
        ASSERT_TRUE(worker->make_current());
        arrays->bind();
        arrays.reset();
        worker->release_current();
    });
    thread.join();
    ASSERT_EQ(a_->get_pending_command_count(), 1u);

    // A goes while current: its tables go with it, then the queued command
    // finds nothing.
    first_->destroy();
    EXPECT_TRUE(logged("Trying to destroy context data for a non-existing vertex_array."));
    EXPECT_EQ(gl_context::get_current_context(), nullptr);
}

TEST_F(context_objects_test, releasing_keeps_the_records_and_the_next_use_names_them_again)
{
    framebuffer target;
    render_red_through(target, 1.0f);
    b_->make_current();
    render_red_through(target, 1.0f);

    target.release_context_data();
    auto* in_b = target.current_context_data();
    EXPECT_EQ(in_b->read_fbo, 0u) << "released at once in the current context";
    auto* in_a = static_cast<framebuffer::context_data*>(a_->find_context_data(context_object_kind::framebuffer, &target));
    EXPECT_NE(in_a->read_fbo, 0u) << "the other context releases at its next command run";
    a_->make_current();
    EXPECT_EQ(in_a->read_fbo, 0u);
    EXPECT_EQ(target.context_count(), 2u);
    EXPECT_EQ(render_red_through(target, 1.0f), 255);
    EXPECT_NE(in_a->read_fbo, 0u);
}

TEST_F(context_objects_test, a_context_releases_its_framebuffers_all_or_only_the_managed_ones)
{
    framebuffer managed(0, true);
    framebuffer unmanaged(0, false);
    managed.bind();
    managed.unbind();
    unmanaged.bind();
    EXPECT_EQ(a_->get_bound_framebuffer(), nullptr) << "an unmanaged framebuffer is not chained";
    unmanaged.unbind();
    a_->release_framebuffers(true);
    EXPECT_EQ(managed.current_context_data()->read_fbo, 0u);
    EXPECT_NE(unmanaged.current_context_data()->read_fbo, 0u);
    a_->release_framebuffers(false);
    EXPECT_EQ(unmanaged.current_context_data()->read_fbo, 0u);
}

TEST_F(context_objects_test, a_context_going_away_takes_its_records_with_it)
{
    framebuffer target;
    query timer;
    vertex_array arrays;
    b_->make_current();
    target.bind();
    target.unbind();
    timer.query_counter(GL_TIMESTAMP);
    arrays.bind();
    arrays.unbind();
    a_->make_current();
    second_->destroy();
    EXPECT_FALSE(target.has_context(b_));
    EXPECT_FALSE(timer.has_context(b_));
    EXPECT_FALSE(arrays.has_context(b_));
    EXPECT_EQ(gl_context::get_current_context(), a_);
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, a_vertex_array_is_rebuilt_in_each_context_after_a_change)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, 64, nullptr, GL_STATIC_DRAW);
    vertex_array arrays;
    arrays.binding(0) = {buffer, 0, 16};
    arrays.attribute(0) = {0, 2, GL_FLOAT, false, 0};
    arrays.attribute(3) = {0, 2, GL_FLOAT, false, 8};
    arrays.bind();
    auto* in_a = arrays.current_context_data();
    EXPECT_EQ(in_a->highest_attribute, 3);
    EXPECT_EQ(in_a->highest_binding, 0);
    GLint enabled = 0;
    glGetVertexArrayIndexediv(in_a->name, 3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);
    arrays.unbind();

    b_->make_current();
    arrays.bind();
    auto* in_b = arrays.current_context_data();
    EXPECT_NE(in_b, in_a);
    EXPECT_NE(in_b->name, 0u);
    arrays.unbind();

    // Reading a record counts as a change; clear() leaves nothing enabled.
    const uint32_t generation = arrays.get_generation();
    (void)arrays.attribute(0);
    EXPECT_EQ(arrays.get_generation(), generation + 1);
    arrays.clear();
    a_->make_current();
    arrays.bind();
    EXPECT_EQ(in_a->highest_attribute, -1);
    glGetVertexArrayIndexediv(in_a->name, 3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    arrays.unbind();
    glDeleteBuffers(1, &buffer);
    EXPECT_TRUE(errors().empty());
}

TEST_F(context_objects_test, unbind_in_a_context_that_never_used_it_makes_a_record_without_a_name)
{
    vertex_array arrays;
    arrays.unbind();
    auto* data = static_cast<vertex_array::context_data*>(a_->find_context_data(context_object_kind::vertex_array, &arrays));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->name, 0u);
}

TEST_F(context_objects_test, without_a_current_context_operations_report_and_do_nothing)
{
    a_->release_current();
    framebuffer target;
    vertex_array arrays;
    target.bind();
    arrays.bind();
    EXPECT_EQ(count_logged("Assertion: context\n"), 2);
    EXPECT_EQ(target.context_count(), 0u);
    EXPECT_EQ(arrays.context_count(), 0u);
}

TEST_F(context_objects_test, a_query_without_context_is_reported_at_most_once_a_second)
{
    timing::manual_clock clock(5000);
    timing::set_clock_source(&clock);
    a_->release_current();
    query timer;
    uint64_t result = 7;
    // The first call starts the period.
    EXPECT_FALSE(timer.get_result(GL_QUERY_RESULT, result));
    EXPECT_EQ(result, 0u);
    for (int frame = 0; frame < 30; ++frame)
    {
        timer.query_counter(GL_TIMESTAMP);
        clock.advance_ms(100);
    }
    timing::set_clock_source(nullptr);
    const int reports = count_logged("Attempted to retrieve a query context data with no valid OpenGL context.");
    EXPECT_GE(reports, 2);
    EXPECT_LE(reports, 3);
    EXPECT_EQ(timer.context_count(), 0u);
}

TEST_F(context_objects_test, shutdown_reports_the_objects_left)
{
    {
        framebuffer gone;
    }
    framebuffer first_left;
    framebuffer second_left;
    query query_left;
    vertex_array arrays_left;
    first_left.bind();
    first_left.unbind();

    framebuffer::report_leftovers();
    EXPECT_TRUE(logged("Left with 2 framebuffers."));
    EXPECT_EQ(first_left.current_context_data()->read_fbo, 0u) << "managed framebuffers are released";
    query::report_leftovers();
    EXPECT_TRUE(logged("Left with 1 queries."));
    EXPECT_TRUE(logged("Msg: Unexpected left over gl::queries"));
    vertex_array::report_leftovers();
    EXPECT_TRUE(logged("Left with 1 vertex arrays."));
}

} // namespace
} // namespace krel::gl::test
