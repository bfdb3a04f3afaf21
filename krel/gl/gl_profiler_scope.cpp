#include "krel/gl/gl_profiler_scope.h"

#include "krel/config_singleton_impl.h"
#include "krel/monitoring/profiler_repository.h"

namespace krel::gl
{

namespace
{
constexpr int toggle_gl_profilers = 51;
}

bool gl_profilers_enabled()
{
    return config_singleton::instance()->get_toggle(toggle_gl_profilers) &&
           monitoring::profiler_repository::instance()->is_enabled();
}

gl_profiler_scope::gl_profiler_scope(const char* name, bool needs_gl_toggle, bool gpu)
{
    const bool open =
        needs_gl_toggle ? gl_profilers_enabled() : monitoring::profiler_repository::instance()->is_enabled();
    if (!open)
        return;
    name_ = name;
    monitoring::profiler_repository::instance()->start_profiler(name_, gpu);
}

gl_profiler_scope::~gl_profiler_scope()
{
    if (name_ != nullptr)
        monitoring::profiler_repository::instance()->stop_profiler(name_);
}

} // namespace krel::gl
