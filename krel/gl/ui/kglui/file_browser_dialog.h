#pragma once

#include "krel/win32/file_dialog.h"

namespace krel::kglui
{

// The toolkit's file browser standing in for a desktop file dialog: shown as
// a modal box and answered within frames of the loop; an empty answer when
// it is closed without one or the loop ends.
win32::chooser_answer show_file_browser_dialog(const win32::chooser_request& request,
                                               const win32::frame_loop& loop);

// Makes it the file dialogs' fallback (win32::set_fallback_file_dialog); the
// program's start-up calls it.
void install_file_browser_fallback();

} // namespace krel::kglui
