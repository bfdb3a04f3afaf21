#include "krel/replace_frames_constants.h"

namespace krel::media
{

namespace
{

dialog_position replace_frames_dialog_position = unset_dialog_position;

} // namespace

dialog_position place_replace_frames_dialog(int32_t screen_width, int32_t screen_height, int32_t dialog_width,
                                            int32_t dialog_height)
{
    if (replace_frames_dialog_position == unset_dialog_position)
        replace_frames_dialog_position = {screen_width / 2 - dialog_width / 2,
                                          screen_height / 2 - dialog_height / 2};
    return replace_frames_dialog_position;
}

void remember_replace_frames_dialog_position(dialog_position position)
{
    replace_frames_dialog_position = position;
}

dialog_position get_replace_frames_dialog_position()
{
    return replace_frames_dialog_position;
}

} // namespace krel::media
