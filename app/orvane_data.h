#pragma once

#include "app/computer_data.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace krel
{
// One head of a display: its mode's size and desktop position, then the
// monitor's work area.
struct display_head
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t work_x = 0;
    int32_t work_y = 0;
    int32_t work_width = 0;
    int32_t work_height = 0;
};

// One display attached to the desktop: type 0 one head, 1 two, 2 three, 4 four
// (a wide mode split into equal heads).
struct display_group
{
    int32_t type = 0;
    std::vector<display_head> heads;
};
using display_layout = std::vector<display_group>;

// A server's window and display options.
struct ui_options
{
    int32_t projector_x_offset = 1920;
    int32_t projector_resolution_x = 1920;
    int32_t projector_resolution_y = 1080;
    bool custom_projector_resolution = false;
    int32_t controller_resolution_x = 1920;
    int32_t controller_resolution_y = 1080;
    bool custom_controller_resolution = false;
    bool auto_move_windows = true;
    bool force_foreground_application = false;
    bool disable_sleep_mode = true;
    bool output_sdi = false;
    bool draw_canvas_view = true;
    // Not stored in the document.
    int32_t layout_mode = 1;
    display_layout stored_layout;
    // Set and cleared from the panel; not stored in the document.
    bool runtime_output_flag = false;

    void write(std::ostream& os) const;
    // Leaves the stream where it was when it does not start with "<ui_options>".
    bool read(std::istream& is);
};

// One output of a server.
struct orvane_output
{
    std::string name;
    std::string default_name;
    int32_t id = 0;
    int32_t c_width = -1;
    int32_t c_height = -1;
    int32_t o_x = -1;
    int32_t o_y = -1;
    bool dia = true;
    double dic = 1.0;
    int32_t linked_output = -1;
    // Set by the remote calibration; not stored.
    std::array<double, 3> background_color{0.0, 0.0, 0.0};

    // The name, or the default name when it is empty.
    const std::string& get_name() const { return name.empty() ? default_name : name; }
    void write(std::ostream& os) const;
    // "<orvane_output>" or the older "<projector_data>"; the stream is left
    // alone when neither comes next.
    void read(std::istream& is);
};

// One server of the project.
struct orvane_data
{
    orvane_data() = default;
    explicit orvane_data(std::string key) : ip_id(std::move(key)) {}

    std::vector<orvane_output> outputs;
    ui_options ui;
    std::string ip_id;
    int32_t canvas_width = 1280;
    int32_t canvas_height = 1024;
    // 0 controller, 1 display master, 2 display, 3 tracking, 4 plain.
    int32_t orvane_type = 2;
    bool auto_window_creation = true;
    bool letter_boxed_window = false;
    bool triple_buffering = true;
    bool msaa = true;
    int32_t context_type = 0;
    // The id the next generated output gets.
    int32_t next_generate_projector_id = 0;
    // The server's last computer data; not stored.
    computer_data state;
    // The output the panel edits; not stored.
    int32_t selected_output = 0;

    int32_t output_count() const { return int32_t(outputs.size()); }
    // Null when out of range.
    const orvane_output* get_output(int32_t index) const;
    orvane_output* get_output(int32_t index);
    std::vector<orvane_output*> get_output_pointers();
    // A new output named "<ip_id> NN" with the next id; null on a controller
    // unless forced, or once the ids ran out.
    orvane_output* add_output(bool force);
    void remove_output(int32_t index);
    void swap_outputs(int32_t a, int32_t b);
    void reset_context_type() { context_type = 0; }
    void set_ui_options(const ui_options& options) { ui = options; }
    void write(std::ostream& os) const;
    // Replaces the outputs with those of the text; ids that are out of range,
    // negative or repeated get fresh ones.
    void read(std::istream& is);
};

inline constexpr const char* project_magic = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696";
} // namespace krel
