#pragma once

#include <cstdint>
#include <string>

namespace krel::gl
{

// The OpenGL settings held by the configuration: which context to ask for and
// which debug messages the driver reports.
struct gl_settings
{
    bool debug_context = false;
    bool debug_output = false;
    // bit 1 API, 2 window system, 4 shader compiler, 8 third party, 16 application, 32 other
    uint32_t source_mask = 63;
    // bit 1 error, 2 deprecated, 4 undefined, 8 portability, 16 performance,
    // 32 marker, 64 push group, 128 pop group, 256 other
    uint32_t type_mask = 319;
    // bit 1 high, 2 medium, 4 low, 8 notification
    uint32_t severity_mask = 3;
    int major_version = 4;
    int minor_version = 6;
    bool use_core_paths = false;
    bool verbose = false;
    bool use_debug_groups = false;
    bool skip_fonts = false;

    // Applies the masks to the current context's debug output; does nothing
    // without a debug context or without glDebugMessageControl.
    void apply_message_filter() const;
    void set_source_bit(uint32_t bit, bool on);
    void set_type_bit(uint32_t bit, bool on);
    void set_severity_bit(uint32_t bit, bool on);
    void set_debug_output(bool on);
    // "OpenGL (4.6)" or "OpenGL (4.6 debug)".
    std::string get_title() const;
};

// Process-wide switches (off at start): an OpenGL error prompts for a
// debugger, or calls the debugger break. Stored in the configuration block.
void set_prompt_on_error(bool on);
bool get_prompt_on_error();
void set_break_on_error(bool on);
bool get_break_on_error();

} // namespace krel::gl
