#pragma once
// The GL context of a benchmark run: one small window whose context stays
// current for the whole run. It is never destroyed: at exit the context's own
// process-wide tables may already be gone.
#include "krel/gl/win32/gl_window_win32_impl.h"

inline bool gl_ready()
{
    static const bool ready = []
    {
        auto* window = new krel::gl::gl_window("bench", 0, 0, 64, 64, 0u, false);
        return window->has_window() && window->init_context(false, 0, true) &&
               krel::gl::gl_context::get_current_context() != nullptr;
    }();
    return ready;
}
