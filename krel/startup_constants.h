#pragma once

#include <array>
#include <string_view>

// Constants that many units share. They are laid out at build time, so every
// unit sees their full values from the first instruction of the process on,
// whatever the order in which the units' own globals are built.
namespace krel
{

// A key name with its shortcut category and a flag; the global keys are
// listed here in a fixed order.
struct key_name_record
{
    std::string_view name;
    std::string_view category;
    bool flag;
};

inline constexpr std::array<key_name_record, 18> global_key_names = {{
    {"Delete", "Global", false},
    {"Space", "Global", false},
    {"F1", "Global", false},
    {"F2", "Global", false},
    {"F3", "Global", false},
    {"F4", "Global", false},
    {"F5", "Global", false},
    {"F6", "Global", false},
    {"F7", "Global", false},
    {"F8", "Global", false},
    {"F9", "Global", false},
    {"F10", "Global", false},
    {"F11", "Global", false},
    {"F12", "Global", false},
    {"Left", "Global", false},
    {"Up", "Global", false},
    {"Right", "Global", false},
    {"Down", "Global", false},
}};

// The type name of a mapping entry that has none yet; such entries are not
// matched against each other.
inline constexpr std::string_view no_type_name = "No Type";

// Red, green, blue and alpha, each from 0 to 1.
struct constant_color
{
    double red;
    double green;
    double blue;
    double alpha;

    constexpr constant_color with_alpha(double a) const { return {red, green, blue, a}; }
    constexpr bool operator==(const constant_color&) const = default;
};

// The palette of the timeline panel and the keyframe editor.
namespace palette
{
inline constexpr constant_color red{1.0, 0.0, 0.0, 1.0};
inline constexpr constant_color cyan{0.0, 1.0, 1.0, 1.0};
inline constexpr constant_color green{0.44, 0.87, 0.39, 1.0};
inline constexpr constant_color grey{0.3, 0.3, 0.3, 1.0};
inline constexpr constant_color orange{0.97, 0.71, 0.2, 1.0};
inline constexpr constant_color red_translucent = red.with_alpha(0.8);
inline constexpr constant_color cyan_translucent = cyan.with_alpha(0.8);
} // namespace palette

} // namespace krel
