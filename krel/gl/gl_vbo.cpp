#include "krel/gl/gl_vbo.h"

#include "krel/log_stream.h"

#include <GL/glew.h>

namespace krel::gl
{

namespace
{

// The pending list; no lock: buffers are destroyed and deleted on the thread
// that draws.
std::unique_ptr<std::vector<uint32_t>>& pending_list()
{
    static std::unique_ptr<std::vector<uint32_t>> list;
    return list;
}

} // namespace

std::shared_ptr<gl_vbo> gl_vbo::create(int32_t bytes, unsigned usage, const void* data)
{
    glGetError();
    bool failed = false;
    GLuint name = 0;
    glGenBuffers(1, &name);
    failed |= glGetError() != GL_NO_ERROR;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    failed |= glGetError() != GL_NO_ERROR;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, usage);
    failed |= glGetError() != GL_NO_ERROR;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    failed |= glGetError() != GL_NO_ERROR;
    if (failed)
    {
        log_stream::error("gl") << "gl_vbo::create() failed.";
        glDeleteBuffers(1, &name);
        return {};
    }
    return std::shared_ptr<gl_vbo>(new gl_vbo(name, bytes));
}

gl_vbo::~gl_vbo()
{
    if (name_ != 0)
        pending_deletions().push_back(name_);
}

void gl_vbo::bind()
{
    glBindBuffer(GL_ARRAY_BUFFER, name_);
}

void gl_vbo::unbind()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void* gl_vbo::map(unsigned access)
{
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    if (GLuint(bound) != name_)
        glBindBuffer(GL_ARRAY_BUFFER, name_);
    return glMapBuffer(GL_ARRAY_BUFFER, access);
}

void gl_vbo::unmap()
{
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::vector<uint32_t>& gl_vbo::pending_deletions()
{
    auto& list = pending_list();
    if (!list)
        list = std::make_unique<std::vector<uint32_t>>();
    return *list;
}

void gl_vbo::delete_pending()
{
    auto& list = pending_list();
    if (!list)
        return;
    for (uint32_t name : *list)
        glDeleteBuffers(1, &name);
    list->clear();
}

void gl_vbo::destroy_pending()
{
    auto& list = pending_list();
    if (!list)
        return;
    for (uint32_t name : *list)
        glDeleteBuffers(1, &name);
    list.reset();
}

} // namespace krel::gl
