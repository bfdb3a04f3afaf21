#pragma once

#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/view_values.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::kglui
{
class container;
class custom_item;
} // namespace krel::kglui

namespace krel::monitoring::view
{

class view_data;

// The line colours, given to plotted regions in turn.
extern const std::array<color, 13> plot_palette;

// The history of one value column of a plotted region: a ring of samples,
// the newest at `index`, with a running average and the range seen.
struct plot_series
{
    static constexpr size_t default_length = 100;

    // Adds a sample after the newest one.
    void add(double value);
    // Updates the average and the range with a sample.
    void take(double value);

    double smoothed = 0.0;
    std::vector<double> ring = std::vector<double>(default_length, 0.0);
    double min = 0.0;
    double max = 100.0;
    uint32_t index = 0;
    bool started = false;
};

// One plotted region: its line colour, a history per value column, and the
// last values received for it.
struct plot_data_source
{
    const color* line_color = &plot_palette[0];
    std::array<plot_series, column_count> series;
    monitoring::profiler profiler;
};

// The plot beside the hierarchy: the history of one value column of every
// plotted region, as coloured lines over a fixed scale. Live, each region
// keeps its last 100 samples (one per frame message of its host); during a
// replay one per recorded frame, with a cursor on the shown one.
class plot_view
{
  public:
    enum change_flag : int32_t
    {
        match_hierarchy_height = 0x01,
        data_changed = 0x04,
        rebuild_area = 0x08,
        scale_changed = 0x10,
    };

    // The live plot's size, and the replay plot's pixels per recorded frame
    // and least width.
    static constexpr int32_t plot_size = 320;
    static constexpr int32_t replay_pixels_per_frame = 8;
    static constexpr int32_t replay_min_width = 300;

    plot_view();

    // Plots a region: its colour is the palette's next; false when it is
    // plotted already.
    bool add_source(uint32_t id, color& line_color);
    void remove_source(uint32_t id);
    bool has_source(uint32_t id);
    // A frame message's values of a region (ignored when it is not plotted).
    void update_source(uint32_t id, const profiler& record);
    // A new source's history from the recorded frames, one sample per frame.
    void fill_from_recording(uint32_t id, const std::vector<recorded_frame>& frames);
    void set_source_values(uint32_t id, const profiler& record);

    // Plots column i with its default top of the scale.
    void select_column(int32_t column);
    static double default_column_max(int32_t column);
    // The top of the scale typed by the user (read like C's atof). A value
    // that is not above the bottom of the scale (a text that is no number
    // reads 0) keeps the old top: the scale needs a height. True when the
    // top changed.
    bool set_max_from_text(const std::string& text);

    struct axis_label
    {
        std::string text;
        int32_t y = 0;
        bool is_top = false; // the editable maximum
    };
    // The labels of the scale from the bottom up, for labels of that height.
    std::vector<axis_label> axis_labels(int32_t label_height) const;

    // The width of the replay plot for that many recorded frames.
    static int32_t replay_width(size_t frame_count);

    // Draws the plot at (x, y), w by h pixels, with the given alpha (the
    // caller has set the user interface's plain-colour state): the black
    // background, the grid, a line per source, and in a replay the cursor.
    void draw(float x, float y, int32_t w, int32_t h, float alpha, bool replay);

    // The window's "Plot" panel (ids from `id_base`, see the window): the
    // axis labels, the plot area with the live plot, and the column menu;
    // added to `parent`.
    void build_panel(kglui::container& parent, int32_t id_base);
    // The plot panel's menu bar: one menu captioned with the plotted
    // column's short title, holding the nine columns' buttons.
    void build_column_menu(kglui::container& plot_panel);
    // The top of the scale from the editable top axis label of the panel.
    void read_max_from_label(kglui::container& panel);
    // The axis labels, bottom label the minimum, top one the editable maximum.
    void build_axis_labels(kglui::container& axis);
    // The per-frame refresh (user-interface thread): the panel's height
    // follows the hierarchy panel's, and the plot area takes the live or the
    // replay plot. The flags stay while the panel is not shown.
    void refresh(view_data& data, kglui::container& content);
    // The plot items' drawing callbacks.
    void draw_live(float x, float y, float alpha, kglui::custom_item& plot);
    void draw_replay(float x, float y, float alpha, kglui::custom_item& plot);

    void set_flags(int32_t flags) { flags_.fetch_or(flags); }
    int32_t get_flags() const { return flags_.load(); }

    std::recursive_mutex& get_mutex() { return mutex_; }

    float cursor_ = 0.0f;
    int32_t column_ = 4;
    std::map<uint32_t, std::shared_ptr<plot_data_source>> sources_;
    int32_t id_base_ = 0;
    double min_ = 0.0;
    double max_ = 100.0;
    int32_t grid_lines_ = 10;
    int32_t axis_divisions_ = 2;

  private:
    std::atomic<int32_t> flags_{match_hierarchy_height};
    std::recursive_mutex mutex_;
};

} // namespace krel::monitoring::view
