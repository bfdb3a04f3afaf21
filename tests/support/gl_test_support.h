#pragma once

// Shared pieces of the GL tests: a fixture with a fresh log and default GL
// settings, small windows, and pixels read back.

#include "krel/gl/gl_settings.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "tests/support/log_capture.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace krel::gl::test
{

class gl_fixture : public krel::test::log_capture
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // A small window with its context made current (cleared to black once).
    std::unique_ptr<gl_window> make_window(const std::string& name = "test", int width = 64, int height = 48,
                                           int context_type = 0, bool show = false);
    // Messages at ERROR, leaving out the CUDA stand-in's "no device" report.
    std::vector<std::string> errors() const;
    std::vector<std::string> texts_at(int level) const;
    // Messages whose text contains `text`.
    int count_logged(const std::string& text) const;
};

// Loads the software GL driver for good (once a process; gl_fixture does it).
// Mesa loads it, unloads it and loads it again while the first context is
// made; the one-time allocations of the first load, which the leak check at
// exit suppresses by the driver's name, then often have no module to be named
// by, and the check fails a test at random.
void keep_gl_driver_loaded();

// The RGBA bytes of one pixel of the current read framebuffer.
std::array<unsigned char, 4> read_pixel(int x, int y);
// Clears the current draw framebuffer to a colour.
void clear_to(float red, float green, float blue, float alpha = 1.0f);

} // namespace krel::gl::test
