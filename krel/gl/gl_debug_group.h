#pragma once

#include <cstdint>
#include <string>

namespace krel::gl
{

// Named groups in the GL debug stream around pieces of GPU work, for GPU
// debuggers and the driver's debug output. Both calls do nothing unless the
// "Use Debug Groups" setting is on at the time of the call.
void push_debug_group(const char* message, uint32_t id = 0);
void push_debug_group(const std::string& message, uint32_t id = 0);
void pop_debug_group();

// Pushes a group for the life of the scope. It pops only what it pushed, so
// the stream stays balanced when the setting changes inside the scope.
class debug_group_scope
{
public:
    explicit debug_group_scope(const char* message, uint32_t id = 0);
    explicit debug_group_scope(const std::string& message, uint32_t id = 0);
    ~debug_group_scope();
    debug_group_scope(const debug_group_scope&) = delete;
    debug_group_scope& operator=(const debug_group_scope&) = delete;

private:
    bool pushed_ = false;
};

} // namespace krel::gl
