#pragma once

#include <cstdint>

namespace krel::gl
{

// The shared program-language context of the front end's Cg stages, with the
// three stage profiles. Cg is served by GLSL here ("#version 450
// compatibility"): a profile is supported when the current GL context runs
// GLSL 4.50.
class cg_context
{
public:
    // Profile values of the Cg runtime.
    static constexpr int32_t profile_gp4vp = 7011;
    static constexpr int32_t profile_gp5fp = 7017;
    static constexpr int32_t profile_gp5vp = 7018;
    static constexpr int32_t profile_gp5gp = 7019;

    cg_context();
    ~cg_context();
    cg_context(const cg_context&) = delete;
    cg_context& operator=(const cg_context&) = delete;

    bool is_valid() const { return context_ != 0; }
    // Whether programs of the profile can compile on the current GL context;
    // without one, true (the answer waits for a context).
    static bool is_profile_supported(int32_t profile);

    uint32_t context_ = 0;
    int32_t vertex_profile_ = profile_gp5vp;
    int32_t geometry_profile_ = profile_gp5gp;
    int32_t fragment_profile_ = profile_gp5fp;
};

} // namespace krel::gl
