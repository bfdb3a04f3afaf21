#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace krel::show
{

// One source layer of a Composer clip, with its own blend mode and opacity.
struct layer_parameters
{
    int32_t id = -1;
    int32_t blend_mode = 1;
    double alpha = 1.0;
};

// The settings of a clip in media mode 13: the layers it composites, whether
// their alpha is used, and an optional own output size.
struct composer_settings
{
    std::vector<layer_parameters> sources;
    bool use_source_alpha = false;
    bool use_custom_resolution = false;
    int32_t width = 1920;
    int32_t height = 1080;
};

// The largest number of sources a "<composer>" element may declare.
inline constexpr int32_t max_composer_sources = 65536;

void write_composer(std::ostream& os, const composer_settings& settings);
// Reads "<composer>" into existing settings: the declared size trims the
// list from its front or pads it with default entries, then the sources are
// read in order. A negative size is reported and taken as 0, one above
// 65,536 is reported and capped there. A stream whose next token is not
// "<composer>" is left where it was.
bool read_composer(std::istream& is, composer_settings& settings);
bool read_layer_parameters(std::istream& is, layer_parameters& entry);

} // namespace krel::show
