#include "krel/gl/cuda/color_correction_histogram.h"

#include "krel/gl/cuda/cuda_driver.h"
#include "krel/gl/gl_manager.h"
#include "krel/gl/program.h"

#include <GL/glew.h>
#include <array>
#include <cstdio>

namespace krel::gl
{

namespace
{

constexpr uint32_t block_size = 16;
constexpr int counter_bindings = 4;
constexpr int pixel_binding = 4;

// One thread per pixel, as the device kernel: bins of the luminance (0.59 g,
// then r 0.3 added, then b 0.11 added, each addition a fused multiply-add, in
// double precision, truncated and masked) and of each channel. The software
// renderer does not fuse fma() on doubles, so the single rounding of a fused
// multiply-add is built from exact steps (Dekker's product, Knuth's sum, and
// the tail rounded to odd before the last rounding, which makes that last
// rounding the correct one: Boldo and Melquiond's emulation).
const char* const histogram_source = R"(#version 450
layout(local_size_x = 16, local_size_y = 16) in;
layout(std430, binding = 0) buffer luminance_block { uint luminance_counts[256]; };
layout(std430, binding = 1) buffer red_block { uint red_counts[256]; };
layout(std430, binding = 2) buffer green_block { uint green_counts[256]; };
layout(std430, binding = 3) buffer blue_block { uint blue_counts[256]; };
layout(std430, binding = 4) readonly buffer pixel_block { uint pixels[]; };
uniform uint width;
uniform uint height;

void split(precise double a, out precise double high, out precise double low)
{
    precise double scaled = 134217729.0LF * a;
    high = scaled - (scaled - a);
    low = a - high;
}

// a * b = product + error exactly.
void exact_product(precise double a, precise double b, out precise double product, out precise double error)
{
    precise double a_high, a_low, b_high, b_low;
    product = a * b;
    split(a, a_high, a_low);
    split(b, b_high, b_low);
    error = ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

// a + b = sum + error exactly.
void exact_sum(precise double a, precise double b, out precise double sum, out precise double error)
{
    sum = a + b;
    precise double b_part = sum - a;
    error = (a - (sum - b_part)) + (b - b_part);
}

// a + b rounded to odd: of the two neighbours of an inexact sum, the one
// whose last significand bit is set.
double sum_to_odd(precise double a, precise double b)
{
    precise double sum, error;
    exact_sum(a, b, sum, error);
    if (error == 0.0LF)
        return sum;
    uvec2 bits = unpackDouble2x32(sum);
    if ((bits.x & 1u) != 0u)
        return sum;
    // Away from zero when the error has the sum's sign, else towards it.
    bool away = (error > 0.0LF) == (sum > 0.0LF);
    uint low = away ? bits.x + 1u : bits.x - 1u;
    uint high = bits.y;
    if (away && low == 0u)
        high += 1u;
    if (!away && bits.x == 0u)
        high -= 1u;
    return packDouble2x32(uvec2(low, high));
}

double fused_multiply_add(double x, double y, double z)
{
    precise double product, product_error, sum, sum_error;
    exact_product(x, y, product, product_error);
    exact_sum(z, product, sum, sum_error);
    precise double result = sum + sum_to_odd(sum_error, product_error);
    return result;
}

void main()
{
    uint x = gl_WorkGroupID.x * gl_WorkGroupSize.x + gl_LocalInvocationID.x;
    uint y = gl_WorkGroupSize.y * gl_WorkGroupID.y + gl_LocalInvocationID.y;
    if (y >= height || x >= width)
        return;
    uint pixel = pixels[y * width + x];
    uint r = pixel & 255u;
    uint g = (pixel >> 8u) & 255u;
    uint b = (pixel >> 16u) & 255u;
    precise double green_part = 0.59LF * double(g);
    double with_red = fused_multiply_add(double(r), 0.3LF, green_part);
    double luminance = fused_multiply_add(double(b), 0.11LF, with_red);
    uint bin = uint(luminance) & 255u;
    atomicAdd(luminance_counts[bin], 1u);
    atomicAdd(red_counts[r], 1u);
    atomicAdd(green_counts[g], 1u);
    atomicAdd(blue_counts[b], 1u);
}
)";

void print_failure(const char* call, int status)
{
    std::printf("ERROR CUDA : color_correction_histogram_entry_point : %s : %i\n", call, status);
    std::fflush(stdout);
}

// The shared compute program, built on first use.
program* histogram_program()
{
    program& pass = manager::instance()->get_program("color_correction_histogram");
    if (!pass.get_glsl().is_linked())
    {
        pass.lang_ = shader_lang::glsl;
        if (!pass.compute_.compile(shader_lang::glsl, shader_type::compute, histogram_source, "main") ||
            !pass.link())
            return nullptr;
    }
    return pass.get_glsl().is_linked() ? &pass : nullptr;
}

// Whether the runtime would take the launch configuration.
bool launchable(uint32_t groups_x, uint32_t groups_y)
{
    GLint max_x = 0;
    GLint max_y = 0;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &max_x);
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1, &max_y);
    return groups_x > 0 && groups_y > 0 && groups_x <= uint32_t(max_x) && groups_y <= uint32_t(max_y);
}

void launch(uint32_t pixel_buffer, uint32_t width, uint32_t height,
            const color_correction_histogram& histogram)
{
    const uint32_t groups_x = (width + block_size - 1) / block_size;
    const uint32_t groups_y = (height + block_size - 1) / block_size;
    if (!launchable(groups_x, groups_y))
        return;
    program* pass = histogram_program();
    if (pass == nullptr)
        return;
    const std::array<uint64_t, counter_bindings> counters = {histogram.luminance, histogram.red,
                                                             histogram.green, histogram.blue};
    std::array<GLint, counter_bindings + 1> previous{};
    for (int i = 0; i <= counter_bindings; ++i)
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, GLuint(i), &previous[size_t(i)]);
    for (int i = 0; i < counter_bindings; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), GLuint(counters[size_t(i)]));
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, pixel_binding, pixel_buffer);
    pass->set_1ui("width", width);
    pass->set_1ui("height", height);
    pass->enable();
    glDispatchCompute(groups_x, groups_y, 1);
    pass->disable();
    // Reads of the counters (and of the pixels by later passes) see the counts.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
    for (int i = 0; i <= counter_bindings; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), GLuint(previous[size_t(i)]));
}

} // namespace

void color_correction_histogram_entry_point(cuda_graphics_resource resource, uint32_t width, uint32_t height,
                                            const color_correction_histogram& histogram)
{
    if (resource == nullptr || width * height == 0)
        return;
    int status = cuda_graphics_map_resources(1, &resource);
    if (status != 0)
    {
        print_failure("cudaGraphicsMapResources", status);
        return;
    }
    uint32_t pixel_buffer = 0;
    size_t size = 0;
    status = cuda_graphics_resource_get_mapped_pointer(&pixel_buffer, &size, resource);
    if (status != 0)
    {
        print_failure("cudaGraphicsSubResourceGetMappedArray", status);
        cuda_graphics_unmap_resources(1, &resource);
        return;
    }
    // The device code would read past the end of a short buffer: no launch.
    if (uint64_t(size) < uint64_t(width) * uint64_t(height) * 4u)
        print_failure("cudaLaunchKernel", cuda_status::invalid_value);
    else
        launch(pixel_buffer, width, height, histogram);
    status = cuda_graphics_unmap_resources(1, &resource);
    if (status != 0)
        print_failure("cudaGraphicsUnmapResources", status);
}

} // namespace krel::gl
