#pragma once

#include <array>
#include <string_view>

namespace krel::kglui
{

// The built-in layouts of the five workspace slots: slot 0 (the project's)
// and the product menu's "Programming", "Calibration", "Settings" and
// "Operation". Each lists top containers of the product's panels by id; a
// panel's line joins its slots when the panel exists.
inline constexpr std::array<std::string_view, 5> default_workspaces = {{
    "<kglui_workspace> </kglui_workspace>",
    "<kglui_workspace> </kglui_workspace>",
    "<kglui_workspace> </kglui_workspace>",
    "<kglui_workspace> </kglui_workspace>",
    "<kglui_workspace> </kglui_workspace>",
}};

} // namespace krel::kglui
