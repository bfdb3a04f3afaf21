#pragma once

#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/plot_view.h"
#include "krel/monitoring/server_message.h"
#include "krel/signal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace krel::monitoring
{
class profiler_network_manager;
class profiler_recorder;
} // namespace krel::monitoring

namespace krel::monitoring::view
{

// The second generation's window: the hierarchy of every server's profilers
// with their values, the plot, recordings and their replay, and the network
// settings of the profiling mesh. It listens to the exchange's messages
// (which it takes on the network threads, under its view data's lock).
//
// Locks: the exchange's lock, then the window's mutex_, then the view data's
// and the plot's. Nothing that stops the exchange's threads (disabling,
// reading network settings) runs under mutex_, since those threads wait for
// it to deliver their messages.
class profiler_window
{
  public:
    enum change_flag : int32_t
    {
        resume_enabled = 0x01,
        controls_changed = 0x04,
        panel_resized = 0x20,
        hierarchy_resized = 0x40,
        window_resized = 0x80,
    };

    explicit profiler_window(std::shared_ptr<profiler_network_manager> network);
    ~profiler_window();
    profiler_window(const profiler_window&) = delete;
    profiler_window& operator=(const profiler_window&) = delete;

    // The slots of the exchange's signals.
    void on_header_message(const server_message_ptr& message);
    void on_frame_message(const server_message_ptr& message);

    // The profiling mesh's settings in a ".pm" file: false when the file
    // cannot be written, or read, or holds no <profiler_network_manager>
    // with a <network> (the mesh then keeps its settings).
    bool save_network_settings(const std::string& path);
    bool load_network_settings(const std::string& path);

    // Switches the active repository's profiling; switching off ends a
    // recording in progress.
    void set_enabled(bool on);
    // Opens a recording for replay (profiling is switched off first); false,
    // with no recording open, when it cannot be read.
    bool open_recording(const std::string& path);
    // The values and the plot cursor of the shown recorded frame.
    void show_recorded_frame();
    // Steps the shown recorded frame to `index`, kept within the recording.
    void set_replay_index(int64_t index);
    // Back to the live values: the recording, the plots and the items go.
    void resume_live_preview();
    // Empties the hierarchy; the next header messages build it again.
    void reset_hierarchy();
    // Plots the region of that id, or stops plotting it.
    void plot_unplot(uint32_t id);

    view_data& get_data() { return data_; }
    hierarchy_view& get_hierarchy() { return *hierarchy_; }
    plot_view& get_plots() { return *plots_; }
    profiler_recorder& get_recorder() { return *recorder_; }
    int32_t get_flags() const { return flags_.load(); }
    // The last frame index of the open recording (0 without one).
    int64_t get_last_replay_index();

  private:
    std::unique_ptr<signal_token_base> header_token_;
    std::unique_ptr<signal_token_base> frame_token_;
    std::unique_ptr<plot_view> plots_;
    std::unique_ptr<hierarchy_view> hierarchy_;
    int32_t id_base_ = 0;
    view_data data_;
    std::recursive_mutex mutex_;
    std::atomic<int32_t> flags_{0x6b};
    std::shared_ptr<profiler_network_manager> network_;
    std::shared_ptr<profiler_recorder> recorder_;
};

} // namespace krel::monitoring::view
