#pragma once

#include <cstdint>
#include <string_view>

namespace krel::media
{

// The texts of the File Manager's "Replace Frames" confirmation and the
// answers of its two buttons (with the keys that also trigger them).
inline constexpr std::string_view replace_frames_title = "Replace Frames";
inline constexpr std::string_view replace_frames_cancel_text = "Cancel";
inline constexpr std::string_view replace_frames_confirm_text = "Replace";
inline constexpr int32_t replace_frames_cancel_answer = 0;
inline constexpr int32_t replace_frames_cancel_key = 27; // Escape
inline constexpr int32_t replace_frames_confirm_answer = 1;
inline constexpr int32_t replace_frames_confirm_key = 13; // Enter

// A dialog's position in pixels; (-1, -1) is the toolkit's unset position.
struct dialog_position
{
    int32_t x = -1;
    int32_t y = -1;
    bool operator==(const dialog_position&) const = default;
};
inline constexpr dialog_position unset_dialog_position{-1, -1};

// Where the dialog opens: where the last one of the run was closed, or, for
// the first one, centred on the screen (halves rounded towards zero), which
// is then remembered. User-interface thread only.
dialog_position place_replace_frames_dialog(int32_t screen_width, int32_t screen_height, int32_t dialog_width,
                                            int32_t dialog_height);
// Called when a dialog closes at this position.
void remember_replace_frames_dialog_position(dialog_position position);
dialog_position get_replace_frames_dialog_position();

} // namespace krel::media
