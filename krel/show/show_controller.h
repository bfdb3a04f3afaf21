#pragma once

#include "krel/show/clip_creator_impl.h"
#include "krel/show/keyframe_editor_impl.h"
#include "krel/show/layer_interface_impl.h"
#include "krel/show/media_file_interface_impl.h"
#include "krel/show/preview_window_manager_impl.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/show/time_line_impl.h"

namespace krel::show
{

// The show's editor modules, held by value in this order.
class show_controller
{
  public:
    show_controller() = default;
    // Timed: prints "~show_controller() duration : <ms> ms".
    ~show_controller();
    show_controller(const show_controller&) = delete;
    show_controller& operator=(const show_controller&) = delete;

    // The modules in the order the show root binds them.
    template <typename F> void for_each_module(F&& f)
    {
        f(layer_interface_);
        f(media_file_interface_);
        f(time_line_);
        f(time_code_interface_);
        f(keyframe_editor_);
        f(preview_window_manager_);
        f(clip_creator_);
    }

    layer_interface layer_interface_;
    time_line time_line_;
    time_code_interface time_code_interface_;
    media_file_interface media_file_interface_;
    keyframe_editor keyframe_editor_;
    preview_window_manager preview_window_manager_;
    clip_creator clip_creator_;
};

} // namespace krel::show
