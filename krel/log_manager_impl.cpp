#include "krel/log_manager_impl.h"

#include "krel/config_singleton_impl.h"
#include "krel/file_utils.h"
#include "krel/product_name.h"
#include "krel/signal.h"
#include "krel/string_utils.h"
#include "krel/system/restart.h"
#include "krel/system/system_info.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace krel
{

namespace
{

std::mutex directory_mutex;
std::string log_directory = "./";
std::atomic<bool> file_output{true};

// The configuration's say on the writer.
int64_t log_file_expiration_days()
{
    return int64_t(config_singleton::instance()->get_log_file_expiration());
}
bool console_output_allowed()
{
    return allow_console_output.load();
}

// Writes all bytes; false on any failure.
bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void print_error(const std::string& path)
{
    std::cout << "Error: \nunable to open log file : " << path << std::endl;
}

std::string two_digits(int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

timing::date_time local_time_of(time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return timing::date_time(int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1), int16_t(local.tm_mday),
                             int16_t(local.tm_wday), int16_t(local.tm_hour), int16_t(local.tm_min),
                             int16_t(local.tm_sec), 0);
}

} // namespace

namespace
{

std::atomic<log_forwarder::maker> forwarder_maker{nullptr};

} // namespace

void log_forwarder::set_maker(maker make)
{
    forwarder_maker.store(make);
}

log_forwarder::maker log_forwarder::get_maker()
{
    return forwarder_maker.load();
}

log_manager::log_manager(std::string file_name, uint32_t max_per_level, int32_t update_period_ms)
    : threading::thread("log_file: " + file_name), max_num_messages_per_log_level_(max_per_level),
      update_period_ms_(update_period_ms), file_name_(std::move(file_name))
{
    modules_.insert(root_module_);
    // The host name cannot change during the run; reading it once keeps a
    // system call out of every message.
    host_name_ = string_utils::to_lower(system::get_computer_name());
    if (const log_forwarder::maker make = log_forwarder::get_maker())
        network_log_ = make();
    if (network_log_)
        network_token_ = network_log_->connect_changed([this] { servers_changed_ = true; });
    exit_token_ = system::get_exit_signal().connect([this] { stop_and_wait(); });

    if (!file_output)
        return;
    // The writer counts as running from here, so that a stop that comes
    // before its thread has begun still ends it.
    writer_running_ = true;
    writer_finished_ = false;
    open_log_file();
    if (!start())
    {
        std::lock_guard<std::mutex> lock(writer_mutex_);
        writer_running_ = false;
        writer_finished_ = true;
    }
}

log_manager::~log_manager()
{
    stop_and_wait();
    // The writer's thread still runs a little after it says it finished:
    // it is collected before the members it uses go (the base class would
    // do it only after them).
    if (get_thread_id() == 0 || threading::get_current_thread_id() != get_thread_id())
        stop();
    exit_token_.reset();
    network_token_.reset();
    network_log_.reset();
}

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

std::string log_manager::format_file_line(const log_message& message)
{
    const std::string line = format_line(message);
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
            continue; // the line feed that follows breaks the line
        if (c == '\n' || c == '\r')
            out += "\n    ";
        else
            out += c;
    }
    return out;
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
    if (level == log_level_debug || level < 0 || level >= log_level_all ||
        quitting_.load(std::memory_order_relaxed))
        return;
    if (level == log_level_verbose &&
        !(level_filter_.load(std::memory_order_relaxed) & (1u << log_level_verbose)))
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
    const bool send = server_name.empty() && network_log_ && network_log_->is_running();
    log_message sent = send ? record : log_message();
    bool wake_writer = false;
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        record.id = pending.id = sent.id = next_message_id_++;
        pending_messages_.push_back(std::move(pending));
        if (pending_messages_.size() > max_pending_messages)
        {
            pending_messages_.pop_front();
            ++dropped_total_;
            ++dropped_untold_;
        }
        wake_writer = pending_messages_.size() == drain_threshold;

        add_module(record.module);
        ++level_counts_[level];
        // Trimmed on the queue's own size: the count wraps after 2^32
        // messages. Nothing in here may log (an assertion would report by
        // adding a message, into this very queue).
        auto& kept = messages_[level];
        while (!kept.empty() && kept.size() >= max_num_messages_per_log_level_)
            kept.pop_front();
        if (max_num_messages_per_log_level_ > 0)
            kept.push_back(std::move(record));
    }
    if (wake_writer)
    {
        {
            std::lock_guard<std::mutex> wake(writer_mutex_);
            drain_requested_ = true;
        }
        writer_condition_.notify_all();
    }
    if (send)
        network_log_->send(sent);
}

uint64_t log_manager::get_dropped_count() const
{
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    return dropped_total_;
}

std::string log_manager::dropped_text(uint64_t count)
{
    return std::to_string(count) + " messages dropped";
}

std::vector<log_message> log_manager::get_messages(const std::string& module_prefix,
                                                   bit_field<> level_filter) const
{
    return get_messages_since(module_prefix, level_filter, 0);
}

std::vector<log_message> log_manager::get_messages_since(const std::string& module_prefix,
                                                         bit_field<> level_filter, uint64_t first_id) const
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
    std::sort(result.begin(), result.end(),
              [](const log_message& a, const log_message& b) { return a.id < b.id; });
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
    std::vector<log_message> taken;
    std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
    taken.reserve(pending_messages_.size() + 1);
    if (dropped_untold_ > 0)
    {
        // The lost lines were older than every line still pending: the
        // count stands where they would have been.
        log_message dropped;
        dropped.time = pending_messages_.empty() ? timing::date_time(timing::date_time::now)
                                                 : pending_messages_.front().time;
        dropped.level = log_level_warning;
        dropped.module = root_module_;
        dropped.server_name = host_name_;
        dropped.message = dropped_text(dropped_untold_);
        dropped_untold_ = 0;
        taken.push_back(std::move(dropped));
    }
    taken.insert(taken.end(), std::make_move_iterator(pending_messages_.begin()),
                 std::make_move_iterator(pending_messages_.end()));
    pending_messages_.clear();
    return taken;
}

} // namespace krel

namespace krel
{

void log_manager::set_log_directory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(directory_mutex);
    log_directory = path;
}

void log_manager::set_file_output(bool on)
{
    file_output = on;
}

std::string log_manager::get_log_directory()
{
    std::lock_guard<std::mutex> lock(directory_mutex);
    return log_directory;
}

std::string log_manager::get_log_file_path() const
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    return log_file_path_;
}

std::string log_manager::get_batch_file_path() const
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    return batch_file_path_;
}

bool log_manager::is_log_file_name(const std::string& name) const
{
    // base + "_YYYY-MM-DD_HHhMMmSSs" + an optional "_N" + ".txt"
    const std::string base = file_name_.substr(0, file_name_.rfind('.'));
    if (name.compare(0, base.size() + 1, base + "_") != 0)
        return false;
    size_t i = base.size() + 1;
    size_t year = 0;
    while (i + year < name.size() && std::isdigit(static_cast<unsigned char>(name[i + year])))
        ++year;
    if (year == 0)
        return false;
    i += year;
    const std::string shape = "-dd-dd_ddhddmdds";
    for (const char expected : shape)
    {
        if (i >= name.size())
            return false;
        const bool ok =
            expected == 'd' ? bool(std::isdigit(static_cast<unsigned char>(name[i]))) : name[i] == expected;
        if (!ok)
            return false;
        ++i;
    }
    if (i < name.size() && name[i] == '_')
    {
        size_t n = 0;
        while (i + 1 + n < name.size() && std::isdigit(static_cast<unsigned char>(name[i + 1 + n])))
            ++n;
        if (n == 0)
            return false;
        i += 1 + n;
    }
    return name.compare(i, std::string::npos, ".txt") == 0;
}

void log_manager::open_log_file()
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    const std::string directory = get_log_directory();
    batch_file_path_ = file_utils::make_path(directory, "__tmp_" + file_name_);
    const timing::date_time now(timing::date_time::now);
    expiry_time_ = timing::date_time(now.get_day_number() - double(log_file_expiration_days()));
    file_suffix_ = "_" + std::to_string(now.year_) + "-" + two_digits(now.month_) + "-" +
                   two_digits(now.day_) + "_" + two_digits(now.hour_) + "h" + two_digits(now.minute_) + "m" +
                   two_digits(now.second_) + "s";
    const std::string base = file_utils::make_path(directory, file_name_.substr(0, file_name_.rfind('.')));

    // A file of the same second (a restart) is never truncated: the new one
    // takes the next free number.
    std::string path = base + file_suffix_ + ".txt";
    int fd = -1;
    for (int number = 2; number < 1000; ++number)
    {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            break;
        path = base + file_suffix_ + "_" + std::to_string(number) + ".txt";
    }
    log_file_path_ = path;
    std::cout << "Initializing Log File : " << path << std::endl;
    if (fd < 0)
    {
        print_error(path);
        return;
    }
    ::close(fd);
    add_message(get_product_name_and_version(), log_level_info, "", now, "");
    add_message("Beginning of log file.", log_level_info, "", now, "");
}

void log_manager::on_thread_start() {}

void log_manager::run(void*)
{
    // Whatever happens inside, the writer ends as finished, so that nobody
    // waits for it for ever.
    struct finish
    {
        log_manager* self;
        ~finish()
        {
            // Notified under the lock: the waiter may destroy the manager
            // as soon as it sees the flag.
            std::lock_guard<std::mutex> lock(self->writer_mutex_);
            self->writer_finished_ = true;
            self->writer_condition_.notify_all();
        }
    } finished{this};

    try
    {
        if (network_log_)
            network_log_->start();
    }
    catch (const std::exception& e)
    {
        add_message(std::string("log_manager - the network log cannot start : ") + e.what(), log_level_error,
                    "", timing::date_time(timing::date_time::now), "");
    }
    while (true)
    {
        writer_step();
        std::unique_lock<std::mutex> lock(writer_mutex_);
        if (!writer_running_)
            break;
        writer_condition_.wait_for(lock, std::chrono::milliseconds(update_period_ms_),
                                   [this] { return !writer_running_.load() || drain_requested_; });
        drain_requested_ = false;
    }
    writer_step();
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    if (stop_network_on_exit_ && network_log_)
    {
        try
        {
            network_log_->stop();
        }
        catch (...)
        {
        }
    }
}

void log_manager::writer_step()
{
    // A failure of one step must not end the writer: the next period tries
    // again and the messages wait for it.
    try
    {
        flush_pending();
    }
    catch (const std::exception& e)
    {
        std::cout << "log_manager : writing the log failed : " << e.what() << std::endl;
    }
    try
    {
        delete_expired_files();
    }
    catch (const std::exception& e)
    {
        std::cout << "log_manager : deleting expired log files failed : " << e.what() << std::endl;
    }
}

void log_manager::flush()
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    if (log_file_path_.empty())
        return;
    flush_pending();
}

void log_manager::flush_pending()
{
    std::vector<log_message> taken = take_pending_messages();
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    if (!taken.empty() && console_output_allowed())
    {
        std::string text;
        for (const auto& record : taken)
            text += format_file_line(record) + "\n";
        std::cout << text << std::flush;
    }
    // Records a failed write could not take wait for the next one.
    unwritten_.insert(unwritten_.end(), std::make_move_iterator(taken.begin()),
                      std::make_move_iterator(taken.end()));
    // The cap leaves room for the line that counts the messages dropped
    // before this batch.
    if (unwritten_.size() > max_pending_messages + 1)
    {
        // The file kept refusing: the oldest go, and the file is told.
        const size_t lost = unwritten_.size() - max_pending_messages;
        log_message dropped = unwritten_.front();
        dropped.level = log_level_warning;
        dropped.module = root_module_;
        dropped.message = dropped_text(lost);
        unwritten_.erase(unwritten_.begin(), unwritten_.begin() + ptrdiff_t(lost));
        unwritten_.insert(unwritten_.begin(), std::move(dropped));
        std::lock_guard<std::recursive_mutex> count(messages_mutex_);
        dropped_total_ += lost;
    }
    if (unwritten_.empty())
        return;
    if (write_batch(unwritten_))
        unwritten_.clear();
    check_size();
}

bool log_manager::write_batch(const std::vector<log_message>& batch)
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    std::string text;
    for (const auto& record : batch)
        text += format_file_line(record) + "\n";

    const int batch_fd = ::open(batch_file_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (batch_fd < 0)
    {
        print_error(batch_file_path_);
        return false;
    }
    const bool batch_written = write_all(batch_fd, text);
    ::close(batch_fd);
    if (!batch_written)
    {
        print_error(batch_file_path_);
        return false;
    }
    // The log gets the batch from memory: another process writing a batch
    // file of the same name (a restart) cannot mix its lines into this log.
    const int log_fd = ::open(log_file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0)
    {
        print_error(log_file_path_);
        return false;
    }
    const bool appended = write_all(log_fd, text);
    ::close(log_fd);
    if (!appended)
        print_error(log_file_path_);
    return appended;
}

void log_manager::check_size()
{
    std::lock_guard<std::recursive_mutex> lock(file_mutex_);
    const int64_t now = timing::get_time_ms();
    if (now - last_size_check_ms_ <= size_check_period_ms)
        return;
    last_size_check_ms_ = now;
    struct stat info
    {
    };
    if (::stat(log_file_path_.c_str(), &info) == 0 && uint64_t(info.st_size) > max_log_file_size)
        open_log_file();
}

void log_manager::delete_expired_files()
{
    {
        std::lock_guard<std::recursive_mutex> lock(file_mutex_);
        const int64_t now = timing::get_time_ms();
        // The first scan comes at once (a show machine may never run twelve
        // hours in one go), then one every twelve hours.
        if (!expiry_scanned_ || now - last_expiry_scan_ms_ >= expiry_scan_period_ms)
        {
            expiry_scanned_ = true;
            last_expiry_scan_ms_ = now;
            const std::string directory = get_log_directory();
            if (DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str()))
            {
                while (dirent* entry = ::readdir(folder))
                {
                    // Only the files this writer names are its to delete.
                    const std::string name = entry->d_name;
                    if (!is_log_file_name(name))
                        continue;
                    const std::string path = file_utils::make_path(directory, name);
                    struct stat info
                    {
                    };
                    if (path == log_file_path_ || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                        continue;
                    if (local_time_of(info.st_mtime) < expiry_time_)
                        expired_files_.push_back(path);
                }
                ::closedir(folder);
            }
        }
    }
    std::vector<std::string> taken;
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        taken.swap(expired_files_);
    }
    for (const auto& path : taken)
        std::remove(path.c_str());
}

void log_manager::start_file_output()
{
    {
        std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
        std::lock_guard<std::mutex> lock(writer_mutex_);
        if (writer_running_ || quitting_ || !log_file_path_.empty())
            return;
        writer_running_ = true;
        writer_finished_ = false;
    }
    std::vector<log_message> early;
    {
        std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
        {
            std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
            early.assign(std::make_move_iterator(pending_messages_.begin()),
                         std::make_move_iterator(pending_messages_.end()));
            pending_messages_.clear();
        }
        open_log_file();
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        pending_messages_.insert(pending_messages_.end(), std::make_move_iterator(early.begin()),
                                 std::make_move_iterator(early.end()));
        while (pending_messages_.size() > max_pending_messages)
        {
            pending_messages_.pop_front();
            ++dropped_total_;
            ++dropped_untold_;
        }
    }
    if (!start())
    {
        std::lock_guard<std::mutex> lock(writer_mutex_);
        writer_running_ = false;
        writer_finished_ = true;
    }
}

void log_manager::stop_and_wait()
{
    {
        std::lock_guard<std::recursive_mutex> lock(file_mutex_);
        std::lock_guard<std::mutex> wake(writer_mutex_);
        writer_running_ = false;
        quitting_ = true;
    }
    writer_condition_.notify_all();
    // The writer itself (a slot of the exit signal on its thread) cannot wait
    // for its own end.
    if (get_thread_id() != 0 && threading::get_current_thread_id() == get_thread_id())
        return;
    std::unique_lock<std::mutex> lock(writer_mutex_);
    writer_condition_.wait(lock, [this] { return writer_finished_.load(); });
}

} // namespace krel
