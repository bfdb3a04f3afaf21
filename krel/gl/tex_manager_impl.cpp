#include "krel/gl/tex_manager_impl.h"

namespace krel::gl
{

bool tex_manager::is_recycler_enabled() const
{
    return recycler_enabled_.load(std::memory_order_relaxed);
}

void tex_manager::set_recycler_enabled(bool enabled)
{
    recycler_enabled_.store(enabled, std::memory_order_relaxed);
}

uint64_t tex_manager::get_texture_limit() const
{
    return texture_limit_.load();
}

void tex_manager::set_texture_limit(uint64_t bytes)
{
    texture_limit_.exchange(bytes);
}

} // namespace krel::gl
