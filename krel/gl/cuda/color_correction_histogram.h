#pragma once

#include "krel/gl/cuda/cuda_graphics.h"

#include <cstdint>

namespace krel::gl
{

// The colour correction's record of device buffers, handed unchanged to the
// histogram pass: four buffers of 256 unsigned 32-bit counters (luminance,
// red, green, blue) — here the names of GL storage buffers — then two 64-bit
// fields and two 32-bit integers that the caller sets and the pass does not
// read.
struct color_correction_histogram
{
    uint64_t luminance = 0;
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
    uint64_t first_value = 0;
    uint64_t second_value = 0;
    int32_t first_count = 0;
    int32_t second_count = 0;
};
static_assert(sizeof(color_correction_histogram) == 56, "the record keeps the device side's layout");

// Counts the width x height RGBA pixels of a registered pixel-pack buffer into
// the record's four counter buffers (which the caller zeroes before and reads
// after): the luminance bin is 0.3 r + 0.59 g + 0.11 b in double precision,
// truncated and masked to 8 bits. The pass runs as a GL compute shader in
// blocks of 16 x 16 pixels and is not waited for: reading the counters back
// waits for it. Nothing happens for a null resource or no pixels; a failure
// is printed on standard output with its CUDA status. Runs on the thread whose
// context holds the buffers.
void color_correction_histogram_entry_point(cuda_graphics_resource resource, uint32_t width, uint32_t height,
                                            const color_correction_histogram& histogram);

} // namespace krel::gl
