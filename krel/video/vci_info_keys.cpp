#include "krel/video/vci_info_keys.h"

#include "krel/video/vci_info.h"

namespace krel::video
{

namespace
{

struct type_entry
{
    int32_t code;
    std::string_view name;
};

constexpr std::array<type_entry, 4> type_names = {{
    {vci_type_uncompressed, "uncompressed"},
    {vci_type_h264, "h264"},
    {vci_type_h264_alpha, "h264_alpha"},
    {vci_type_sound, "aci"},
}};

} // namespace

std::string_view vci_type_name(int32_t code)
{
    for (const type_entry& e : type_names)
        if (e.code == code)
            return e.name;
    return "unknown";
}

std::optional<int32_t> vci_type_code(std::string_view name)
{
    for (const type_entry& e : type_names)
        if (e.name == name)
            return e.code;
    return std::nullopt;
}

std::string_view primaries_name(color_correction::primaries p)
{
    const auto index = static_cast<uint32_t>(p);
    return index < primaries_names.size() ? primaries_names[index] : std::string_view();
}

std::optional<color_correction::primaries> primaries_from_name(std::string_view name)
{
    for (size_t i = 0; i < primaries_names.size(); ++i)
        if (primaries_names[i] == name)
            return static_cast<color_correction::primaries>(i);
    return std::nullopt;
}

} // namespace krel::video
