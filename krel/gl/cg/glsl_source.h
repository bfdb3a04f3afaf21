#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::gl::cg
{

// Parameter type codes of the Cg runtime, which the program classes keep.
namespace type
{
constexpr int32_t unknown = 0;
constexpr int32_t struct_ = 1;
constexpr int32_t array = 2;
constexpr int32_t half = 1025;
constexpr int32_t half2 = 1026;
constexpr int32_t half3 = 1027;
constexpr int32_t half4 = 1028;
constexpr int32_t float1 = 1045;
constexpr int32_t float2 = 1046;
constexpr int32_t float3 = 1047;
constexpr int32_t float4 = 1048;
constexpr int32_t float3x3 = 1059;
constexpr int32_t float4x4 = 1064;
constexpr int32_t sampler1d = 1065;
constexpr int32_t sampler2d = 1066;
constexpr int32_t sampler3d = 1067;
constexpr int32_t sampler_rect = 1068;
constexpr int32_t sampler_cube = 1069;
} // namespace type

// One uniform as the source declares it.
struct declared_uniform
{
    std::string name;
    std::string glsl_type;      // as written (after macro replacement)
    int32_t type = type::unknown; // the Cg code; type::array for arrays
    int32_t element_type = type::unknown; // the code of one element
    int32_t array_size = 0;       // 0 for a single value
    int32_t binding = -1;         // layout(binding = N), else -1
    bool is_sampler = false;      // any GLSL sampler or image type
};

// Program texts are GLSL ("#version 450 compatibility" unless they name their
// own version). One text may hold several entry points: compiling an entry
// defines its name as `main` ("#define <entry> main"), so an entry is either
// the text's `main` or a function of its own name, and a section guarded by
// "#ifdef <entry>" belongs to that entry only.

// The text given to the compiler for an entry: the version line, the entry's
// definition, then the source with its own line numbers.
std::string make_entry_source(const std::string& source, const std::string& entry);

// The uniforms the entry sees, in the order the text declares them: comments
// removed, conditional sections evaluated with the entry defined, object-like
// macros replaced. Their positions are the parameter ids of the program.
std::vector<declared_uniform> scan_uniforms(const std::string& source, const std::string& entry);

// The Cg code of a GLSL type name (float 1045 ... sampler2DRect 1068), or
// type::unknown.
int32_t cg_type_of(const std::string& glsl_type);

} // namespace krel::gl::cg
