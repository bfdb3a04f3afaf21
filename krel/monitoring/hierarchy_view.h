#pragma once

#include "krel/monitoring/view_values.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krel::kglui
{
class list_item;
}

namespace krel::monitoring
{
class profiler;
class profiler_recorder;
struct profiler_data_header;
struct recording_header;
struct server_message;
} // namespace krel::monitoring

namespace krel::monitoring::view
{

// One item of the profiler window's hierarchy: a host (server), a profiler
// tree (thread) or a region, with its list row while it is listed.
struct hierarchy_item_metadata
{
    enum item_state : int32_t
    {
        hidden = 1,     // no row, forgotten at its host's next header message
        stale = 2,      // not confirmed by its host's last header message
        to_add = 3,     // its row is to be made
        to_rebuild = 4, // its row is to be made again (its activation changed)
        listed = 5,
    };
    enum item_level : int32_t
    {
        level_root = 0,
        level_host = 1,
        level_tree = 2,
        level_region = 3,
    };

    // The row while the item is listed; the list owns it.
    kglui::list_item* row = nullptr;
    // The parent's path, "\", the name; the bare name under the root.
    std::string path;
    std::string name;
    // The hash of the path: the id the profiler trees give the region.
    uint32_t id = 0;
    bool active = true;
    // The current filter's verdict; an item that is not visible gets no row.
    bool visible = true;
    int32_t state = to_add;
    int32_t level = level_region;
    bool plotted = false;
    color plot_color{0.0, 0.0, 0.0, 1.0};
    // The newest message time (or activation time) seen for the item.
    int64_t timestamp = 0;
    std::weak_ptr<hierarchy_item_metadata> parent;
    // In order of first appearance.
    std::vector<std::shared_ptr<hierarchy_item_metadata>> children;
};

using item_ptr = std::shared_ptr<hierarchy_item_metadata>;
// The items of one host by id.
using item_table = std::map<uint32_t, item_ptr>;
// The values of one recorded frame by profiler id.
using recorded_frame = std::map<uint32_t, profiler>;

// The profiler window's data: the last frame of every host, the items per
// host, and the recording open for replay. Every field is guarded by mutex_,
// which the network threads take to deliver messages and the user-interface
// thread to refresh, filter and replay.
class view_data
{
  public:
    view_data();
    ~view_data();

    bool is_replaying() const { return replay_index_.has_value(); }

    std::recursive_mutex mutex_;
    std::map<std::string, std::vector<std::shared_ptr<profiler>>> latest_frames_;
    // The timestamp of each host's last frame message: the parts of one
    // frame sent as several datagrams carry the same one and are merged.
    std::map<std::string, int64_t> latest_frame_times_;
    item_ptr root_;
    std::map<std::string, item_table> items_;
    std::unique_ptr<recording_header> replay_header_;
    std::optional<int32_t> replay_index_;
    std::unique_ptr<std::vector<recorded_frame>> replay_frames_;
};

// What a new row looks like.
struct row_description
{
    std::string caption; // also the tooltip
    uint32_t custom_id = 0;
    bool active = true;
    int32_t level = hierarchy_item_metadata::level_region;
    // Minimum and maximum width: 380 less 10 per ancestor.
    int32_t width = 0;
    bool expanded = false;

    static constexpr int32_t cell_count = 10;
    static constexpr int32_t cell_width = 80;
    static constexpr int32_t cells_offset = 384;
    // White when active, grey when not.
    color text_color() const;
    // The cells' skin: 15 when active, 57 (transparent) when not.
    int32_t cell_skin() const;
    // A region's row has nine "..." value cells and an empty plot cell;
    // hosts and trees have none.
    std::vector<std::string> cell_texts() const;
};

// The list the hierarchy is shown in, as the view drives it: the window's
// tree list implements it. Cells are numbered from 1 (cell 10 is the plot).
class hierarchy_rows
{
  public:
    virtual ~hierarchy_rows() = default;
    virtual void clear() = 0;
    virtual void begin_update() = 0;
    virtual void end_update() = 0;
    // Adds a row: without a parent row at the end at depth 0, else after the
    // last row below the parent's, one depth deeper.
    virtual kglui::list_item* add_row(const row_description& description, kglui::list_item* parent_row) = 0;
    // Removes the row with the rows below it.
    virtual void remove_row(kglui::list_item* row) = 0;
    virtual int32_t get_cell_count(kglui::list_item* row) const = 0;
    virtual void set_cell(kglui::list_item* row, int32_t cell, const std::string& text,
                          const color& colour) = 0;
    // The custom ids of the selected rows, in row order.
    virtual std::vector<uint32_t> get_selected_ids() const = 0;
};

// The hierarchy of the profiler window: builds and ages the items from the
// header messages, turns them into rows, filters them, and switches regions
// on and off in the profiler repository.
class hierarchy_view
{
  public:
    enum change_flag : int32_t
    {
        local_frame = 0x001, // refresh the value cells from the last frames
        synchronise_rows = 0x002,
        rebuild_rows = 0x004,
        expand_new_rows = 0x008, // rows made until the refresh are expanded
        recorded_values = 0x010, // refresh the value cells from the shown recorded frame
        panel_resized = 0x020,
        match_plot_height = 0x040,
        plot_cells = 0x100,
    };

    // Sets a region's activation in a thread's tree (thread id, region id,
    // active): by default the active profiler repository's.
    using activation_function = std::function<void(uint32_t, uint32_t, bool)>;

    explicit hierarchy_view(std::shared_ptr<profiler_recorder> recorder);

    void set_flags(int32_t flags) { flags_.fetch_or(flags); }
    int32_t get_flags() const { return flags_.load(); }
    void clear_flags(int32_t flags) { flags_.fetch_and(~flags); }
    void set_activation_function(activation_function function) { activate_ = std::move(function); }

    // The slot of header messages (any thread): a new table for the host,
    // holding the host, its trees and their regions; items it no longer
    // names turn stale, and stale ones are forgotten. `local_name` is this
    // server's name in the profiling mesh.
    void on_header_message(view_data& data, const server_message& message, const std::string& local_name);

    static item_ptr get_or_create_item(int64_t timestamp, const std::string& name, bool active,
                                       const item_ptr& parent, item_table& table);
    static void add_region_items(int64_t timestamp, const profiler_data_header& node, const item_ptr& parent,
                                 item_table& table);

    // The per-frame refresh (user-interface thread), consuming the flags:
    // rebuild, synchronisation, value cells and plot cells. Nothing while
    // the list does not exist (the flags stay). The panel flags
    // (panel_resized, match_plot_height) stay for the window to consume.
    void refresh(view_data& data, hierarchy_rows* rows);
    // Empties the list; every row is to be made again.
    static void rebuild(view_data& data, hierarchy_rows& rows);
    // Removes the rows of stale items and adds those of items to add or
    // rebuild.
    static void synchronise(view_data& data, hierarchy_rows& rows, bool expanded);
    static void refresh_plot_cells(view_data& data, hierarchy_rows& rows);

    // Filters: which items get rows. With `rows` the list follows at once.
    void show_all(view_data& data, hierarchy_rows* rows);
    void show_active(view_data& data, hierarchy_rows* rows);
    void show_plotted(view_data& data, hierarchy_rows* rows);
    // Items whose name holds any blank-separated word of the text (letter
    // case ignored), with their ancestors; an empty text shows all.
    void search(view_data& data, const std::string& text, hierarchy_rows* rows);

    // Activation commands.
    void activate_all(view_data& data);
    void deactivate_all(view_data& data);
    void toggle_selected(view_data& data, const std::vector<item_ptr>& selected);
    void activate_selected_recursively(view_data& data, const std::vector<item_ptr>& selected);
    void deactivate_others(view_data& data, const std::vector<item_ptr>& selected);
    // The items of the selected rows, in row order (the first host holding
    // an id wins).
    static std::vector<item_ptr> selected_items(view_data& data, const hierarchy_rows& rows);

    // The thread id in an item's path: the text between its first and second
    // separator ("\" or "/"), or the whole path without one, read as a
    // decimal number (0 without digits).
    static uint32_t thread_id_from_path(const std::string& path);

    int32_t id_base_ = 0;
    std::shared_ptr<profiler_recorder> recorder_;

  private:
    void set_active(hierarchy_item_metadata& item, bool active);
    void activate_down(hierarchy_item_metadata& item, bool active);
    void activate_up(hierarchy_item_metadata& item);
    // Sets `visible` by the predicate (an item is visible when it passes or
    // a descendant is visible) for the items of every host.
    static void filter(view_data& data, const std::function<bool(const hierarchy_item_metadata&)>& passes);
    void after_show_filter(view_data& data, hierarchy_rows* rows);

    std::atomic<int32_t> flags_{0};
    activation_function activate_;
};

} // namespace krel::monitoring::view
