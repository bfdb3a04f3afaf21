// GL error reporting: the driver's debug messages through the callback, the
// filters of the settings record, the error-queue text and debug groups.
#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_debug_output.h"
#include "krel/gl/gl_tools.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace krel::gl::test
{
namespace
{

class gl_debug_output_test : public gl_fixture
{
protected:
    // "-gl_debug": a debug context with debug output on.
    void use_gl_debug()
    {
        get_gl_settings().set_debug_context(true);
        get_gl_settings().set_debug_output(true);
    }
    void log_verbose()
    {
        bit_field<> filter = log()->get_level_filter();
        filter.set_bit_value(log_level_verbose, true);
        log()->set_level_filter(filter);
    }
};

TEST_F(gl_debug_output_test, an_invalid_enum_is_logged_as_an_error_with_the_gl_prefix)
{
    use_gl_debug();
    auto window = make_window();
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0);

    glEnable(0xFFFF);
    const auto logged_errors = errors();
    ASSERT_EQ(logged_errors.size(), 1u);
    EXPECT_EQ(logged_errors[0], "GL> GL_INVALID_ENUM in glEnable(0xffff)");

    std::string text;
    EXPECT_TRUE(get_errors(text));
    EXPECT_EQ(text, "1280=GL_INVALID_ENUM");
}

TEST_F(gl_debug_output_test, without_debug_output_no_message_reaches_the_log)
{
    get_gl_settings().set_debug_context(true);
    auto window = make_window();
    glEnable(0xFFFF);
    EXPECT_TRUE(errors().empty());

    // Switching it on applies to the current context at once, and off again
    // silences everything whatever the masks say.
    get_gl_settings().set_debug_output(true);
    glEnable(0xFFFF);
    EXPECT_EQ(errors().size(), 1u);
    get_gl_settings().set_debug_output(false);
    get_gl_settings().set_severity(0xF, true);
    glEnable(0xFFFF);
    EXPECT_EQ(errors().size(), 1u);
    glGetError();
}

TEST_F(gl_debug_output_test, a_cleared_type_bit_filters_those_messages_out)
{
    use_gl_debug();
    auto window = make_window();
    get_gl_settings().set_type(0x1, false);
    EXPECT_FALSE(get_gl_settings().has_type(0x1));
    EXPECT_TRUE(get_gl_settings().has_type(0x13E));
    glEnable(0xFFFF);
    EXPECT_TRUE(errors().empty());
    get_gl_settings().set_type(0x1, true);
    glEnable(0xFFFF);
    EXPECT_EQ(errors().size(), 1u);
    glGetError();
}

TEST_F(gl_debug_output_test, error_texts_list_the_codes_in_the_order_read)
{
    auto window = make_window();
    std::string text = "before";
    EXPECT_FALSE(get_errors(text));
    EXPECT_EQ(text, "before");

    // Mesa keeps one error flag: each read drains one code; the text grows.
    text.clear();
    glEnable(0xFFFF); // invalid enum
    EXPECT_TRUE(get_errors(text));
    EXPECT_EQ(text, "1280=GL_INVALID_ENUM");
    glEnd(); // invalid operation outside glBegin
    EXPECT_TRUE(get_errors(text));
    EXPECT_EQ(text, "1280=GL_INVALID_ENUM 1282=GL_INVALID_OPERATION");
    EXPECT_FALSE(get_errors(text));
    EXPECT_EQ(text, "1280=GL_INVALID_ENUM 1282=GL_INVALID_OPERATION");
}

TEST_F(gl_debug_output_test, the_callback_sorts_messages_by_type_and_severity)
{
    log_verbose();
    struct message_case
    {
        GLenum type;
        GLenum severity;
        int level;
    };
    const message_case cases[] = {
        {GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_MEDIUM, log_level_error},
        {GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, log_level_error},
        {GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SEVERITY_HIGH, log_level_verbose},
        {GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, log_level_verbose},
        {GL_DEBUG_TYPE_MARKER, GL_DEBUG_SEVERITY_NOTIFICATION, log_level_verbose},
        {GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_SEVERITY_MEDIUM, log_level_error},
    };
    int index = 0;
    for (const message_case& c : cases)
    {
        const std::string text = "message " + std::to_string(index++) + " and more";
        debug_callback(GL_DEBUG_SOURCE_API, c.type, 1, c.severity, int(text.size()) - 9, text.c_str(), nullptr);
        const auto at_level = texts_at(c.level);
        ASSERT_FALSE(at_level.empty());
        EXPECT_EQ(at_level.back(), "GL> " + text.substr(0, text.size() - 9));
    }
    // A negative length takes the whole zero-terminated text.
    debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1, "whole", nullptr);
    EXPECT_EQ(texts_at(log_level_error).back(), "GL> whole");
}

TEST_F(gl_debug_output_test, prompt_on_error_never_blocks_when_no_one_can_answer)
{
    ASSERT_TRUE(is_non_interactive());
    set_prompt_on_error(true);
    set_break_on_error(true);
    EXPECT_TRUE(get_prompt_on_error());
    EXPECT_TRUE(get_break_on_error());
    debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1, "stall", nullptr);
    // A performance message never prompts.
    debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_HIGH, -1, "slow", nullptr);
    set_prompt_on_error(false);
    set_break_on_error(false);
    EXPECT_TRUE(logged("GL> stall"));
    EXPECT_EQ(count_logged("OpenGL Error : Waiting for debugger to attach"), 1);
}

TEST_F(gl_debug_output_test, debug_groups_push_and_pop_only_when_switched_on)
{
    use_gl_debug();
    auto window = make_window();
    GLint depth = 0;
    push_debug_group("off", 1);
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "no group while the setting is off";

    get_gl_settings().set_use_debug_groups(true);
    push_debug_group(std::string("outer"), 2);
    {
        debug_group_scope inner("inner", 3);
        glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 3);
        // Switched off inside the scope: the scope still pops what it pushed.
        get_gl_settings().set_use_debug_groups(false);
    }
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    get_gl_settings().set_use_debug_groups(true);
    pop_debug_group();
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_debug_output_test, group_messages_reach_the_log_only_when_their_type_and_severity_pass)
{
    use_gl_debug();
    log_verbose();
    auto window = make_window();
    get_gl_settings().set_use_debug_groups(true);
    push_debug_group("hidden group", 7);
    pop_debug_group();
    EXPECT_FALSE(logged("hidden group")) << "push and pop group messages are filtered by default";

    get_gl_settings().set_type(0x40 | 0x80, true);
    get_gl_settings().set_severity(0x8, true);
    push_debug_group("shown group", 8);
    pop_debug_group();
    EXPECT_EQ(count_logged("GL> shown group"), 2);
    for (const auto& text : texts_at(log_level_verbose))
    {
        if (text.find("shown group") != std::string::npos)
        {
            EXPECT_EQ(text, "GL> shown group");
        }
    }
}

TEST_F(gl_debug_output_test, the_settings_title_and_switches)
{
    gl_settings settings;
    EXPECT_EQ(settings.get_title(), "OpenGL (4.6)");
    settings.set_version(4, 5);
    settings.debug_context = true;
    EXPECT_EQ(settings.get_title(), "OpenGL (4.5 debug)");
    EXPECT_TRUE(settings.has_source(0x3F));
    EXPECT_TRUE(settings.has_type(0x13F));
    EXPECT_FALSE(settings.has_type(0x40));
    EXPECT_TRUE(settings.has_severity(0x3));
    EXPECT_FALSE(settings.has_severity(0x4));

    // The layer reads the configuration's record.
    config_singleton::instance()->get_gl_settings().verbose = true;
    EXPECT_TRUE(get_gl_settings().get_verbose());
    get_gl_settings().set_verbose(false);
    EXPECT_FALSE(config_singleton::instance()->get_gl_settings().verbose);
}

} // namespace
} // namespace krel::gl::test
