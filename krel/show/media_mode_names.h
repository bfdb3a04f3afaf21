#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace krel::show
{

// The display name of every clip media mode code (0 to 24): labels only;
// show files and the runtime use the code. Code 14 (the screen's header
// clip) has the empty name; unused codes read "Not Supported".
extern const std::array<std::string, 25> media_mode_names;

// The table's entry for a code from 0 to 24; for any other code, negative
// ones included, one empty string made on the first such lookup. Valid until
// exit; any thread.
const std::string& media_mode_name(int32_t code);

// The modes a user can choose, in the order every list of them shows
// ("Clip Type" choices, the timeline's type filter after "All Types", the
// default clip colours).
inline constexpr std::array<int32_t, 10> creatable_media_modes = {0, 1, 3, 15, 9, 5, 12, 13, 23, 24};

} // namespace krel::show
