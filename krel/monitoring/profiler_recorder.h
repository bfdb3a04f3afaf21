#pragma once

#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/profiler_data_header.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::timing
{
class date_time;
}

namespace krel::monitoring
{

class profiler;

// What a recording's header file holds: the number of recorded frames and
// the recorded hierarchy (one top node per profiler tree).
struct recording_header
{
    int64_t frame_count_ = 0;
    profiler_data_header root;
};

// The recording in progress: the header, and the hierarchy node made for
// each recorded profiler id (so each appears once).
struct recording_session : recording_header
{
    std::map<uint32_t, profiler_data_header_ptr> headers_by_id;
};

// Records the values the profiler window shows, one frame per refresh that
// followed a local frame message, into two files of one base name in the
// recording directory: the data (".pmrd", one comma-separated line per
// profiler per frame, written as it goes) and the header (".pmr", JSON,
// written whole when the recording stops).
class profiler_recorder
{
  public:
    static constexpr const char* data_extension = ".pmrd";
    static constexpr const char* header_extension = ".pmr";
    static constexpr const char* column_line =
        "frame_index,signature,num_iter,cpu_last_value,cpu_min_value,cpu_max_value,cpu_total_value,"
        "cpu_usage_value,gpu_last_value,gpu_min_value,gpu_max_value,gpu_total_value,gpu_usage_value";

    profiler_recorder();
    ~profiler_recorder();

    // Starts a recording under a name no file has yet; false when one is
    // running or the data file cannot be made.
    bool start_recording();
    // Ends the data file and writes the header file; false when idle or the
    // header cannot be written.
    bool stop_recording();
    bool is_recording() const { return recording_.load(); }

    // The hierarchy node of a window item (made on first use, under its
    // parent's node; a tree's node is a top node). None when the item's
    // parent is gone. Called with the recorder's lock held.
    profiler_data_header_ptr get_header_node(const view::hierarchy_item_metadata& item);
    // One data line at the session's current frame.
    void write_frame_line(const profiler& record, const recording_session& session);
    // Counts a recorded frame.
    void end_frame();

    const std::string& get_header_path() const { return header_path_; }
    const std::string& get_data_path() const { return data_path_; }
    const recording_session* get_session() const { return session_.get(); }
    std::recursive_mutex& get_mutex() { return mutex_; }

  private:
    std::atomic<bool> recording_{false};
    std::recursive_mutex mutex_;
    std::unique_ptr<recording_session> session_;
    std::string header_path_;
    std::string data_path_;
    std::unique_ptr<FILE, int (*)(FILE*)> data_stream_{nullptr, &std::fclose};
};

// More frames than one a second for 30 days is not a recording this server
// made: such a header is refused rather than allocated.
inline constexpr int64_t max_recorded_frames = 30LL * 24 * 3600;

// The directory registered under 17, made when missing; empty when none is.
std::string get_recording_directory();
// "rec_" with the date ("2025-07-10") and time ("09h05m03").
std::string make_recording_name(const timing::date_time& time);
std::string make_recording_name();

// The header JSON: "frame_count" and "root_profiler" (nodes with "c" and
// "n"), compact, keys in ascending order.
std::string write_recording_header(const recording_header& header);
// Parses a header file; false (the library's exception logged) when it is
// not a header, or holds a frame count above max_recorded_frames.
bool read_recording_header(std::istream& stream, recording_header& header);
// Reads the recording whose base name is `path` without the extension of its
// file name: its header and its frames (one map per frame, by id). A data
// line that does not hold 13 values ends the reading; one outside the frames
// is reported and skipped; of two lines for one frame and id the first wins.
bool read_recording(const std::string& path, recording_header& header,
                    std::vector<view::recorded_frame>& frames);
// One data line (13 values, no blanks) into `frame_index` and `record`.
bool parse_recording_line(const std::string& line, int64_t& frame_index, profiler& record);

// The value cells of the window's rows, from the hosts' last frames (flag
// local_frame, which also records a frame while a recording runs) or from
// the shown recorded frame (flag recorded_values).
void refresh_value_cells(view::view_data& data, int32_t flags, profiler_recorder* recorder,
                         view::hierarchy_rows& rows);

} // namespace krel::monitoring
