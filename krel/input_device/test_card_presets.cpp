#include "krel/input_device/test_card_presets.h"

#include <array>
#include <mutex>

namespace krel::input_device
{

namespace
{

std::map<int32_t, test_card_resolution> presets;
std::once_flag presets_filled;

struct preset
{
    int32_t id;
    int32_t width;
    int32_t height;
    const char* label;
};

constexpr std::array<preset, 21> preset_table = {{
    {8, 1024, 768, "1024x768"},    {9, 2048, 768, "2048x768"},    {10, 1280, 720, "1280x720"},
    {11, 2560, 720, "2560x720"},   {12, 1280, 768, "1280x768"},   {13, 2560, 768, "2560x768"},
    {14, 1280, 800, "1280x800"},   {15, 1280, 1024, "1280x1024"}, {16, 2560, 1024, "2560x1024"},
    {17, 1400, 1050, "1400x1050"}, {18, 1440, 900, "1440x900"},   {19, 2800, 1050, "2800x1050"},
    {20, 1600, 1050, "1600x1050"}, {21, 1680, 1200, "1680x1200"}, {22, 3200, 1200, "3200x1200"},
    {23, 1920, 1080, "1920x1080"}, {24, 3840, 1080, "3840x1080"}, {25, 1920, 1200, "1920x1200"},
    {26, 3840, 1200, "3840x1200"}, {27, 3840, 2160, "3840x2160"}, {28, 4096, 2160, "4096x2160"},
}};

} // namespace

const std::map<int32_t, test_card_resolution>& test_card_resolution_presets()
{
    return presets;
}

void fill_test_card_resolution_presets()
{
    // The entries never change once assigned, so one assignment serves every
    // test card, and readers never see the map change under them.
    std::call_once(presets_filled,
                   []
                   {
                       for (const preset& p : preset_table)
                           presets[p.id] = {p.width, p.height, p.label};
                   });
}

} // namespace krel::input_device
