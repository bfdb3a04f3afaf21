#pragma once

#include "krel/bit_field.h"
#include "krel/singleton.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "krel/timing/date_time.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel
{

class network_log_manager;
class signal_token_base;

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
};

// The process-wide log: keeps the newest messages of each level, hands them to
// the file writer and to the network log. add_message is safe from any thread.
class log_manager : public singleton<log_manager>, public threading::thread
{
public:
    log_manager(std::string file_name = "log.txt", uint32_t max_per_level = 500, int32_t update_period_ms = 1000);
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
    bit_field<> get_level_filter() const { return bit_field<>(level_filter_.load(std::memory_order_relaxed)); }
    void set_level_filter(bit_field<> filter) { level_filter_.store(filter.get_value(), std::memory_order_relaxed); }

    // Messages not yet written to the file, taken (and cleared) by the writer.
    std::vector<log_message> take_pending_messages();

    network_log_manager* get_network_log() const { return network_log_.get(); }
    const std::string& get_root_module() const { return root_module_; }
    bool is_quitting() const { return quitting_.load(); }

    // Whether the writer's last step stops the network log: set by the exit
    // path, true when the run ends in order.
    void set_stop_network_on_exit(bool stop) { stop_network_on_exit_.store(stop); }
    bool get_stop_network_on_exit() const { return stop_network_on_exit_.load(); }

    // Until the file writer drains it, the pending list keeps at most this
    // many messages (the oldest are dropped first).
    static constexpr size_t max_pending_messages = 65536;

protected:
    void on_thread_start() override {}
    void run(void* argument) override {}

private:
    std::string normalise_module(const std::string& module) const;
    void add_module(const std::string& module);

    const uint32_t max_num_messages_per_log_level_;
    const int32_t update_period_ms_;

    mutable std::recursive_mutex messages_mutex_;
    // The kept messages, one queue per level, each oldest first; merged by id
    // when read, so together they are the newest messages in id order.
    std::array<std::deque<log_message>, log_level_all> messages_;
    std::deque<log_message> pending_messages_;
    std::array<uint32_t, log_level_all> level_counts_{};
    uint64_t next_message_id_ = 0;
    std::set<std::string> modules_;
    const std::string root_module_ = "global";
    std::string file_name_;
    std::string host_name_;

    std::atomic<bool> quitting_{false};
    std::atomic<bool> stop_network_on_exit_{true};
    std::atomic<uint32_t> level_filter_{0x1f};

    std::unique_ptr<network_log_manager> network_log_;
};

} // namespace krel
