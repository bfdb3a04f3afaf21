#pragma once

#include "krel/bit_field.h"
#include "krel/singleton.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "krel/timing/date_time.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel
{

class network_log_manager;
class signal_token_base;
namespace kglui
{
class container;
class event;
class widget;
} // namespace kglui

enum log_level : int
{
    log_level_info = 0,
    log_level_warning = 1,
    log_level_error = 2,
    log_level_debug = 3,
    log_level_android = 4,
    log_level_verbose = 5,
    log_level_all = 6,
};

// One log record as the log manager keeps, writes, shows and sends it.
struct log_message
{
    uint64_t id = uint64_t(-1);
    timing::date_time time;
    std::string module;
    int32_t level = 0;
    std::string message;
    std::string server_name;

    // The text form that travels between servers: six elements, "id",
    // "time", "module", "level", "message" and "server_name", with the texts
    // escaped. A missing element leaves the default.
    static std::string write_xml(const log_message& record);
    static log_message read_xml(const std::string& text);
};

// Where the log manager sends this server's messages for the other servers:
// the network log (krel::network_log_manager), which lives with the sockets
// above the log. The program's start-up installs the maker before anything
// logs; each log manager made after that gets its own forwarder, one made
// before it (or without a maker) sends nothing.
class log_forwarder
{
  public:
    using maker = std::unique_ptr<log_forwarder> (*)();

    virtual ~log_forwarder() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool is_running() const = 0;
    // Called with no lock held.
    virtual void send(const log_message& record) = 0;
    // Calls back whenever the servers it sends to change.
    virtual std::unique_ptr<signal_token_base> connect_changed(std::function<void()> callback) = 0;

    static void set_maker(maker make);
    static maker get_maker();
};

// The process-wide log: keeps the newest messages of each level, hands them to
// the file writer and to the network log. add_message is safe from any thread.
//
// The writer thread writes every message once a second as a line of the
// current log file in the log directory ("log_" and the date and time of its
// opening, ".txt"), echoes the lines on standard output when the
// configuration allows it, starts a new file when the current one grows past
// 50 MiB and deletes its own log files once they are older than the
// configured number of days. The exit signal makes it write its last lines.
class log_manager : public singleton<log_manager>, public threading::thread
{
  public:
    static constexpr uint64_t max_log_file_size = 52'428'800;
    static constexpr int64_t size_check_period_ms = 300'000;
    static constexpr int64_t expiry_scan_period_ms = 43'200'000;

    log_manager(std::string file_name = "log.txt", uint32_t max_per_level = 500,
                int32_t update_period_ms = 1000);
    ~log_manager() override;

    void add_message(const std::string& message, int32_t level, const std::string& module,
                     const timing::date_time& time, const std::string& server_name);

    static std::string get_level_name(int32_t level);
    static std::string format_line(const log_message& message);

    // Kept messages, oldest first, whose module begins with the prefix and
    // whose level passes the filter.
    std::vector<log_message> get_messages(const std::string& module_prefix, bit_field<> level_filter) const;
    std::vector<log_message> get_messages_since(const std::string& module_prefix, bit_field<> level_filter,
                                                uint64_t first_id) const;
    std::vector<std::string> get_modules() const;
    bool has_module(const std::string& name) const;

    // Messages added at a level since the start.
    uint32_t get_level_count(int32_t level) const;

    // Bit n set: level n is shown; bit 5 also lets VERBOSE messages in.
    bit_field<> get_level_filter() const
    {
        return bit_field<>(level_filter_.load(std::memory_order_relaxed));
    }
    void set_level_filter(bit_field<> filter)
    {
        level_filter_.store(filter.get_value(), std::memory_order_relaxed);
    }

    // Messages not yet written to the file, taken (and cleared) by the
    // writer. When messages were dropped since the last take, a WARNING
    // record saying how many comes first.
    std::vector<log_message> take_pending_messages();

    // The folder of the log files (process-wide; "./" at first). It applies
    // to the next log file and the next expiry scan.
    static void set_log_directory(const std::string& path);
    static std::string get_log_directory();
    // Whether log managers made from now on open log files and run their
    // writer (on by default). Test programs switch it off, so that only the
    // tests of the writer make files and threads.
    static void set_file_output(bool on);

    // Opens the log file in the current log directory and starts the
    // writer, on a log manager made while file output was off: the file
    // begins with its two opening lines, then the messages kept so far.
    // Nothing when the writer already runs or the intake has ended.
    void start_file_output();
    // Ends the intake and the writer, and waits until the writer has written
    // its last lines. Every message after it is dropped.
    void stop_and_wait();
    // Writes the messages queued so far to the log file now (the log stays
    // open); nothing without a log file.
    void flush();

    // The current log file and the batch file of the last batch.
    std::string get_log_file_path() const;
    std::string get_batch_file_path() const;
    // The log file line of a message: its continuation lines are indented, so
    // that no text in a message can pass for a log line of its own.
    static std::string format_file_line(const log_message& message);
    // True for a file name the writer gives its log files.
    bool is_log_file_name(const std::string& name) const;

    // Set once the network log's mesh was reconfigured; read and cleared by
    // the log window.
    bool take_servers_changed() { return servers_changed_.exchange(false); }

    // The network log; null when no forwarder was installed. Defined with the
    // network log, so only code that links it can ask.
    network_log_manager* get_network_log() const;
    const std::string& get_root_module() const { return root_module_; }
    bool is_quitting() const { return quitting_.load(); }

    // Whether the writer's last step stops the network log: set by the exit
    // path, true when the run ends in order.
    void set_stop_network_on_exit(bool stop) { stop_network_on_exit_.store(stop); }
    bool get_stop_network_on_exit() const { return stop_network_on_exit_.load(); }

    // Until the file writer drains it, the pending list keeps at most this
    // many messages (the oldest are dropped first). Once it holds half as
    // many the writer is woken at once instead of at its next period.
    static constexpr size_t max_pending_messages = 65536;
    static constexpr size_t drain_threshold = max_pending_messages / 2;
    // Messages dropped since the start because the pending list was full.
    uint64_t get_dropped_count() const;
    // The line that tells the log file how many messages it lost ("N
    // messages dropped").
    static std::string dropped_text(uint64_t count);

    // The log window (main thread only): fills an empty widget with the
    // servers panel, the filters and one coloured row per kept message.
    void build_log_window(kglui::widget* window);
    // Brings the window up to date; cheap when nothing changed.
    void update_kglui();
    // An event of one of the window's items (ids from the window's to +99).
    void on_event(kglui::event& e);
    // Shows the messages of modules under the prefix at the levels of the filter.
    void set_filter(const std::string& module_prefix, bit_field<> level_filter);
    void set_log_window_visible(bool visible, bool through_widget);
    bool is_log_window_visible() const;
    bool is_log_window_on_top() const;
    void build_servers_panel(kglui::widget* window);
    void layout_message_rows();
    void show_recent_errors(bool shown);
    // The status bar's message: the newest message the filters let through.
    void update_status_message();
    int32_t get_log_window_id() const { return log_window_id_; }
    const std::string& get_module_filter() const { return module_filter_; }
    bool get_show_on_error() const { return show_on_error_; }
    bool get_show_on_warning() const { return show_on_warning_; }

  protected:
    void on_thread_start() override;
    void run(void* argument) override;

  private:
    friend struct log_manager_test_access;

    std::string normalise_module(const std::string& module) const;
    void add_module(const std::string& module);

    void open_log_file();
    // Writes and takes the pending messages; a batch that cannot be written
    // goes back to the pending list for the next period.
    void flush_pending();
    bool write_batch(const std::vector<log_message>& batch);
    void check_size();
    void delete_expired_files();
    void writer_step();

    const uint32_t max_num_messages_per_log_level_;
    const int32_t update_period_ms_;

    mutable std::recursive_mutex messages_mutex_;
    // The kept messages, one queue per level, each oldest first; merged by id
    // when read, so together they are the newest messages in id order.
    std::array<std::deque<log_message>, log_level_all> messages_;
    std::deque<log_message> pending_messages_;
    // Dropped from the pending list (under messages_mutex_): all of them,
    // and those not yet told to the log file.
    uint64_t dropped_total_ = 0;
    uint64_t dropped_untold_ = 0;
    std::array<uint32_t, log_level_all> level_counts_{};
    uint64_t next_message_id_ = 0;
    std::set<std::string> modules_;
    const std::string root_module_ = "global";
    std::string file_name_;
    std::string host_name_;

    // The file writer's state, under file_mutex_ (taken before messages_mutex_).
    mutable std::recursive_mutex file_mutex_;
    std::vector<std::string> expired_files_;
    std::string batch_file_path_;
    std::string log_file_path_;
    std::string file_suffix_;
    timing::date_time expiry_time_;
    int64_t last_size_check_ms_ = 0;
    bool expiry_scanned_ = false;
    int64_t last_expiry_scan_ms_ = 0;
    // Records the file has not taken yet (after a failed write).
    std::vector<log_message> unwritten_;

    std::atomic<bool> quitting_{false};
    std::atomic<bool> stop_network_on_exit_{true};
    std::atomic<bool> writer_running_{false};
    std::atomic<bool> writer_finished_{true};
    // Set (under writer_mutex_) when the pending list passed the drain
    // threshold: the writer's wait ends early.
    bool drain_requested_ = false;
    std::atomic<bool> servers_changed_{true};
    std::atomic<uint32_t> level_filter_{0x1f};
    // Wakes the writer's sleep and the wait for its end.
    std::mutex writer_mutex_;
    std::condition_variable writer_condition_;

    std::unique_ptr<log_forwarder> network_log_;
    std::unique_ptr<signal_token_base> network_token_;
    std::unique_ptr<signal_token_base> exit_token_;

    // The log window's state (main thread).
    kglui::widget* find_log_window() const;
    int32_t log_window_id_ = -999999999;
    int64_t last_shown_id_ = -1; // -1: rebuild the rows
    int64_t last_error_id_ = -1;
    int64_t last_warning_id_ = -1;
    int64_t last_status_id_ = -1;
    std::string module_filter_ = "global";
    bool show_on_error_ = true;
    bool show_on_warning_ = true;
};

} // namespace krel
