#include "krel/gl/gl_manager.h"

#include "krel/log_stream.h"

namespace krel::gl
{

manager::manager() : cg_context_(std::make_unique<cg_context>())
{
    log_stream::debug() << "gl::manager::manager()";
}

manager::~manager()
{
    log_stream::debug() << "gl::manager::~manager()";
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        programs_.clear();
    }
    cg_context_.reset();
}

program& manager::get_program(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return programs_.try_emplace(name).first->second;
}

} // namespace krel::gl
