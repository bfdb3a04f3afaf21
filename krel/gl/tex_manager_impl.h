#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>

namespace krel::gl
{

// The keeper of GPU objects that their owners no longer need, pooled for
// reuse. For now it holds the two settings the configuration writes: whether
// released textures are recycled (toggle 31 "Tex Cache Recycler") and the
// byte limit of the texture and framebuffer pools.
class tex_manager : public singleton<tex_manager>
{
public:
    tex_manager() = default;

    bool is_recycler_enabled() const;
    void set_recycler_enabled(bool enabled);

    // Bytes; 2^31 until the configuration changes it.
    uint64_t get_texture_limit() const;
    void set_texture_limit(uint64_t bytes);

private:
    std::atomic<bool> recycler_enabled_{true};
    std::atomic<uint64_t> texture_limit_{uint64_t(1) << 31};
};

} // namespace krel::gl
