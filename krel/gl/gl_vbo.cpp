#include "krel/gl/gl_vbo.h"

#include "krel/log_stream.h"

#include <GL/glew.h>
#include <mutex>

namespace krel::gl
{

namespace
{

// The pending list, made on first use. Handles go on any thread (a picture
// decoded on a worker drops its buffer there), the drawing thread empties it.
std::mutex pending_mutex;
std::unique_ptr<std::vector<uint32_t>> pending_list;

// Takes the pending names out of the list, so that GL is called unlocked.
std::vector<uint32_t> take_pending(bool free_the_list)
{
    std::vector<uint32_t> names;
    std::lock_guard<std::mutex> lock(pending_mutex);
    if (pending_list)
        names.swap(*pending_list);
    if (free_the_list)
        pending_list.reset();
    return names;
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
    if (name_ == 0)
        return;
    std::lock_guard<std::mutex> lock(pending_mutex);
    if (!pending_list)
        pending_list = std::make_unique<std::vector<uint32_t>>();
    pending_list->push_back(name_);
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

std::vector<uint32_t> gl_vbo::pending_deletions()
{
    std::lock_guard<std::mutex> lock(pending_mutex);
    return pending_list ? *pending_list : std::vector<uint32_t>();
}

void gl_vbo::delete_pending()
{
    for (uint32_t name : take_pending(false))
        glDeleteBuffers(1, &name);
}

void gl_vbo::destroy_pending()
{
    for (uint32_t name : take_pending(true))
        glDeleteBuffers(1, &name);
}

} // namespace krel::gl
