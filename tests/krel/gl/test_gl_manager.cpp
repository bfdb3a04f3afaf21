// The process-wide GL services: the hook registry and the GL manager.
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/gl_manager.h"
#include "tests/support/gl_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace krel::gl::test
{
namespace
{

class gl_hooks_test : public gl_fixture
{
protected:
    void TearDown() override
    {
        for (uint64_t id : ids_)
            gl_hooks::instance()->remove_listener(id);
        gl_fixture::TearDown();
    }
    uint64_t add(gl_hooks::gl_event event, gl_hooks::listener function)
    {
        ids_.push_back(gl_hooks::instance()->add_listener(event, std::move(function)));
        return ids_.back();
    }
    std::vector<uint64_t> ids_;
};

TEST_F(gl_hooks_test, ids_start_above_zero_and_are_never_reused)
{
    const uint64_t first = add(gl_hooks::swap_begin, [](gl_hooks::gl_event) {});
    const uint64_t second = add(gl_hooks::swap_begin, [](gl_hooks::gl_event) {});
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, first);
    EXPECT_TRUE(gl_hooks::instance()->remove_listener(second));
    EXPECT_FALSE(gl_hooks::instance()->remove_listener(second));
    EXPECT_GT(add(gl_hooks::swap_begin, [](gl_hooks::gl_event) {}), second);
    EXPECT_FALSE(gl_hooks::instance()->remove_listener(0));
}

TEST_F(gl_hooks_test, a_listener_removed_during_its_trigger_runs_once_more_and_never_again)
{
    int calls = 0;
    uint64_t self = 0;
    bool removed = false;
    self = add(gl_hooks::frame_done, [&](gl_hooks::gl_event) {
        ++calls;
        removed = gl_hooks::instance()->remove_listener(self);
    });
    gl_hooks::instance()->trigger(gl_hooks::frame_done);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(removed);
    gl_hooks::instance()->trigger(gl_hooks::frame_done);
    EXPECT_EQ(calls, 1);
}

TEST_F(gl_hooks_test, a_listener_added_during_a_trigger_is_stored_at_once)
{
    int added_calls = 0;
    add(gl_hooks::swap_end, [&](gl_hooks::gl_event) {
        if (ids_.size() == 1)
            add(gl_hooks::swap_end, [&](gl_hooks::gl_event) { ++added_calls; });
    });
    gl_hooks::instance()->trigger(gl_hooks::swap_end);
    gl_hooks::instance()->trigger(gl_hooks::swap_end);
    EXPECT_GE(added_calls, 1);
    EXPECT_EQ(ids_.size(), 2u);
}

TEST_F(gl_hooks_test, raising_an_event_from_a_listener_is_refused)
{
    int calls = 0;
    add(gl_hooks::swap_begin, [&](gl_hooks::gl_event) {
        ++calls;
        gl_hooks::instance()->trigger(gl_hooks::swap_begin);
    });
    gl_hooks::instance()->trigger(gl_hooks::swap_begin);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(logged("Assertion: !inside_trigger_"));
    // The registry is usable afterwards.
    gl_hooks::instance()->trigger(gl_hooks::swap_begin);
    EXPECT_EQ(calls, 2);
}

TEST_F(gl_hooks_test, an_event_without_listeners_does_nothing)
{
    gl_hooks::instance()->trigger(gl_hooks::context_destroy);
    EXPECT_TRUE(messages().empty());
}

class gl_manager_test : public gl_fixture
{
protected:
    void TearDown() override
    {
        manager::destroy_instance();
        gl_fixture::TearDown();
    }
};

TEST_F(gl_manager_test, named_programs_are_made_once_and_kept)
{
    auto window = make_window();
    manager* gl_manager = manager::instance();
    program& first = gl_manager->get_program("soft_silhouette");
    program& again = gl_manager->get_program("soft_silhouette");
    program& other = gl_manager->get_program("other");
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &other);
    EXPECT_FALSE(first.is_loaded());
    EXPECT_EQ(first.lang_, shader_lang::default_);
}

TEST_F(gl_manager_test, the_manager_owns_the_program_language_context)
{
    auto window = make_window();
    cg_context* context = manager::instance()->get_cg_context();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->is_valid());
    EXPECT_EQ(context->vertex_profile_, 7018);
    EXPECT_EQ(context->geometry_profile_, 7019);
    EXPECT_EQ(context->fragment_profile_, 7017);
    EXPECT_TRUE(cg_context::is_profile_supported(context->fragment_profile_));
    EXPECT_FALSE(logged("profile is not supported"));

    // Destroyed and made again on request.
    manager::destroy_instance();
    EXPECT_FALSE(manager::has_instance());
    EXPECT_NE(manager::instance()->get_cg_context(), nullptr);
}

} // namespace
} // namespace krel::gl::test
