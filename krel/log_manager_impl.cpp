#include "krel/log_manager_impl.h"

#include "krel/network_log_manager.h"
#include "krel/system/system_info.h"
#include "krel/string_utils.h"

#include <algorithm>

namespace krel
{

log_manager::log_manager(std::string file_name, uint32_t max_per_level, int32_t update_period_ms)
    : threading::thread("log_file: " + file_name), max_num_messages_per_log_level_(max_per_level),
      update_period_ms_(update_period_ms), file_name_(std::move(file_name))
{
    modules_.insert(root_module_);
    // The host name cannot change during the run; reading it once keeps a
    // system call out of every message.
    host_name_ = string_utils::to_lower(system::get_computer_name());
    network_log_ = std::make_unique<network_log_manager>();
}

log_manager::~log_manager() = default;

std::string log_manager::get_level_name(int32_t level)
{
    static const char* const names[] = {"INFO", "WARNING", "ERROR", "DEBUG", "ANDROID", "VERBOSE"};
    return level >= 0 && level < log_level_all ? names[level] : "";
}

std::string log_manager::format_line(const log_message& m)
{
    timing::date_time t = m.time;
    t.date_separator_ = "/";
    t.time_separator_ = ":";
    std::string line = t.get_date_string() + " - " + t.get_time_string() + " - ";
    if (!m.server_name.empty())
        line += m.server_name + " - ";
    line += "[" + m.module + "] - " + get_level_name(m.level) + " : " + m.message;
    return line;
}

std::string log_manager::normalise_module(const std::string& module) const
{
    if (module.empty())
        return root_module_;
    // Only a module that begins with the whole root name stays as it is:
    // "globalx" and "global.media" do, "glob" becomes "global.glob".
    if (module.compare(0, root_module_.size(), root_module_) != 0)
        return root_module_ + "." + module;
    return module;
}

void log_manager::add_module(const std::string& module)
{
    if (modules_.count(module))
        return;
    modules_.insert(module);
    std::string name = module;
    for (auto dot = name.rfind('.'); dot != std::string::npos; dot = name.rfind('.'))
    {
        name.resize(dot);
        if (!modules_.insert(name).second)
            break;
    }
}

void log_manager::add_message(const std::string& message, int32_t level, const std::string& module,
                              const timing::date_time& time, const std::string& server_name)
{
    if (level == log_level_debug || level < 0 || level >= log_level_all || quitting_.load(std::memory_order_relaxed))
        return;
    if (level == log_level_verbose && !(level_filter_.load(std::memory_order_relaxed) & (1u << log_level_verbose)))
        return;

    log_message record;
    record.time = time;
    record.level = level;
    record.message = message;
    record.module = normalise_module(module);
    record.server_name = server_name.empty() ? host_name_ : server_name;

    // The copies are made before locking, so the one locked section only
    // moves; the network log is called after it, with no lock held.
    log_message pending = record;
    const bool send = server_name.empty() && network_log_->is_running();
    log_message sent = send ? record : log_message();
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        record.id = pending.id = sent.id = next_message_id_++;
        pending_messages_.push_back(std::move(pending));
        if (pending_messages_.size() > max_pending_messages)
            pending_messages_.pop_front();

        add_module(record.module);
        auto& kept = messages_[level];
        if (++level_counts_[level] > max_num_messages_per_log_level_ && !kept.empty())
            kept.pop_front();
        kept.push_back(std::move(record));
        // Each level's queue stays within its cap, so together they can never
        // exceed the total bound.
        KREL_ASSERT(kept.size() <= max_num_messages_per_log_level_);
    }
    if (send)
        network_log_->send(sent);
}

std::vector<log_message> log_manager::get_messages(const std::string& module_prefix, bit_field<> level_filter) const
{
    return get_messages_since(module_prefix, level_filter, 0);
}

std::vector<log_message> log_manager::get_messages_since(const std::string& module_prefix, bit_field<> level_filter,
                                                         uint64_t first_id) const
{
    const bool all = level_filter.get_bit_value(log_level_all);
    std::vector<log_message> result;
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    for (int level = 0; level < log_level_all; ++level)
    {
        if (!all && !level_filter.get_bit_value(uint8_t(level)))
            continue;
        for (const auto& m : messages_[level])
            if (m.id >= first_id && m.module.compare(0, module_prefix.size(), module_prefix) == 0)
                result.push_back(m);
    }
    std::sort(result.begin(), result.end(), [](const log_message& a, const log_message& b) { return a.id < b.id; });
    return result;
}

std::vector<std::string> log_manager::get_modules() const
{
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    return {modules_.begin(), modules_.end()};
}

bool log_manager::has_module(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    return modules_.count(name) != 0;
}

uint32_t log_manager::get_level_count(int32_t level) const
{
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    return level >= 0 && level < log_level_all ? level_counts_[level] : 0;
}

std::vector<log_message> log_manager::take_pending_messages()
{
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    std::vector<log_message> taken(std::make_move_iterator(pending_messages_.begin()),
                                   std::make_move_iterator(pending_messages_.end()));
    pending_messages_.clear();
    return taken;
}

} // namespace krel
