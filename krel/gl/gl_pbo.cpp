#include "krel/gl/gl_pbo.h"

#include "krel/gl/gl_profiler_scope.h"

#include <GL/glew.h>

namespace krel::gl
{

std::shared_ptr<gl_pbo> gl_pbo::create(int32_t size, unsigned usage, unsigned target,
                                       const void* initial_data)
{
    std::shared_ptr<gl_pbo> made(new gl_pbo);
    made->size_ = size;
    made->usage_ = usage;
    made->target_ = target;
    glGenBuffers(2, made->buffers_);
    for (GLuint buffer : made->buffers_)
    {
        glBindBuffer(target, buffer);
        glBufferData(target, size, initial_data, usage);
        glBindBuffer(target, 0);
    }
    return made;
}

gl_pbo::~gl_pbo()
{
    unmap();
    glDeleteBuffers(2, buffers_);
}

void gl_pbo::bind()
{
    glBindBuffer(target_, buffers_[current_]);
}

void gl_pbo::unbind()
{
    glBindBuffer(target_, 0);
}

void* gl_pbo::map(unsigned access)
{
    gl_profiler_scope scope("gl_pbo:: map", false, false);
    if (mapped_ != nullptr)
        return mapped_;
    bind();
    if (target_ != GL_PIXEL_PACK_BUFFER)
    {
        gl_profiler_scope orphaning("gl_pbo::orphaning", false, false);
        glBufferData(target_, size_, nullptr, usage_);
    }
    mapped_ = glMapBuffer(target_, access);
    mapped_index_ = current_;
    unbind();
    return mapped_;
}

void gl_pbo::unmap()
{
    if (mapped_ == nullptr)
        return;
    glBindBuffer(target_, buffers_[mapped_index_]);
    glUnmapBuffer(target_);
    mapped_ = nullptr;
    unbind();
}

void gl_pbo::next_buffer()
{
    current_ = (current_ + 1) % 2;
}

} // namespace krel::gl
