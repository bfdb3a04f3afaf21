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

    // The debug switches re-apply the filters to the current context at once.
    void set_debug_context(bool on);
    void set_source(uint32_t mask, bool on) { set_source_bit(mask, on); }
    void set_type(uint32_t mask, bool on) { set_type_bit(mask, on); }
    void set_severity(uint32_t mask, bool on) { set_severity_bit(mask, on); }
    // True when every bit of the mask is set.
    bool has_source(uint32_t mask) const { return (source_mask & mask) == mask; }
    bool has_type(uint32_t mask) const { return (type_mask & mask) == mask; }
    bool has_severity(uint32_t mask) const { return (severity_mask & mask) == mask; }

    bool get_debug_context() const { return debug_context; }
    bool get_debug_output() const { return debug_output; }
    bool get_use_core_paths() const { return use_core_paths; }
    bool get_verbose() const { return verbose; }
    bool get_use_debug_groups() const { return use_debug_groups; }
    bool get_skip_fonts() const { return skip_fonts; }

    // Stored for the next context creation; nothing is re-applied.
    void set_version(int major, int minor);
    void set_use_core_paths(bool on) { use_core_paths = on; }
    void set_verbose(bool on) { verbose = on; }
    void set_use_debug_groups(bool on) { use_debug_groups = on; }
    void set_skip_fonts(bool on) { skip_fonts = on; }
};

// The record the GL layer reads: the one the configuration object holds.
gl_settings& get_gl_settings();

// Process-wide switches (off at start): an OpenGL error prompts for a
// debugger, or calls the debugger break. Stored in the configuration block.
void set_prompt_on_error(bool on);
bool get_prompt_on_error();
void set_break_on_error(bool on);
bool get_break_on_error();

} // namespace krel::gl
