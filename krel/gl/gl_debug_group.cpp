#include "krel/gl/gl_debug_group.h"

#include "krel/gl/gl_settings.h"

#include <GL/glew.h>

namespace krel::gl
{

namespace
{

bool groups_on()
{
    return get_gl_settings().use_debug_groups && glPushDebugGroup != nullptr && glPopDebugGroup != nullptr;
}

} // namespace

void push_debug_group(const char* message, uint32_t id)
{
    if (groups_on())
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, id, -1, message != nullptr ? message : "");
}

void push_debug_group(const std::string& message, uint32_t id)
{
    push_debug_group(message.c_str(), id);
}

void pop_debug_group()
{
    if (groups_on())
        glPopDebugGroup();
}

debug_group_scope::debug_group_scope(const char* message, uint32_t id)
{
    if (groups_on())
    {
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, id, -1, message != nullptr ? message : "");
        pushed_ = true;
    }
}

debug_group_scope::debug_group_scope(const std::string& message, uint32_t id) : debug_group_scope(message.c_str(), id)
{
}

debug_group_scope::~debug_group_scope()
{
    if (pushed_ && glPopDebugGroup != nullptr)
        glPopDebugGroup();
}

} // namespace krel::gl
