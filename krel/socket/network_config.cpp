// The network configuration file of network_communication: the hosts list,
// the three ports and the show-control sources that outlive a run.

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/source_filter.h"
#include "krel/socket/tcp_server.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/timing/date_time.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace krel::socket
{

namespace
{

void log_error(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_error, "", timing::date_time(timing::date_time::now),
                                         "");
}

// Reads "<tag>" value "</tag>": false when the value is not a number (the
// reading then ends). A port outside 1-65535 is reported and not applied.
bool read_port(std::istream& in, const std::string& tag, const std::string& path, int& port, bool& valid)
{
    long long value = 0;
    if (!(in >> value))
        return false;
    std::string token;
    in >> token;
    const std::string close = "</" + tag + ">";
    const std::string condition = "token == \"" + close + "\"";
    report_assertion(token == close, condition.c_str(), __FILE__, __LINE__);
    valid = value >= 1 && value <= 65535;
    if (valid)
        port = int(value);
    else
        log_error("network_config : the port " + std::to_string(value) + " of <" + tag + "> in " + path +
                  " is outside 1-65535 and is ignored");
    return true;
}

// After "<show_control_sources>": the entries up to the closing tag, at
// most `limit` of them (the rest is read past and reported).
std::vector<std::string> read_source_list(std::istream& in, const std::string& path, size_t limit)
{
    std::vector<std::string> entries;
    std::string token;
    size_t skipped = 0;
    while (in >> token && token != "</show_control_sources>")
    {
        if (entries.size() < limit)
            entries.push_back(token);
        else
            ++skipped;
    }
    report_assertion(token == "</show_control_sources>", "token == \"</show_control_sources>\"", __FILE__,
                     __LINE__);
    if (skipped > 0)
        log_error("network_config : " + std::to_string(skipped) + " show control sources beyond the first " +
                  std::to_string(limit) + " in " + path + " are ignored");
    return entries;
}

void log_sources(const std::string& path, const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : " ") + entry;
    log_manager::instance()->add_message("network_config : show control sources from " + path + " : " +
                                             (text.empty() ? std::string("this machine's networks") : text),
                                         log_level_info, "", timing::date_time(timing::date_time::now), "");
}

} // namespace

std::string network_communication::config_stamp() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(settings_.config_path, error);
    if (error)
        return {};
    const auto time = std::filesystem::last_write_time(settings_.config_path, error);
    if (error)
        return {};
    return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

void network_communication::remember_config_stamp()
{
    const std::string stamp = config_stamp();
    std::lock_guard<std::mutex> lock(config_stamp_mutex_);
    config_stamp_ = stamp;
}

bool network_communication::reload_show_control_sources_if_changed()
{
    const std::string stamp = config_stamp();
    {
        std::lock_guard<std::mutex> lock(config_stamp_mutex_);
        if (stamp == config_stamp_)
            return false;
        config_stamp_ = stamp;
    }
    // A file gone keeps the list in use.
    const std::string& path = settings_.config_path;
    std::ifstream file(path);
    if (!file)
        return false;
    std::vector<std::string> entries;
    std::string token;
    while (file >> token)
        if (token == "<show_control_sources>")
            entries = read_source_list(file, path, max_show_control_sources);
    // Without the element, the file asks for the defaults. Compared in the
    // filter's own form: a save of the same list changes nothing.
    source_filter parsed;
    for (const std::string& entry : entries)
        parsed.add(entry);
    if (parsed.entries() != get_configured_show_control_sources())
    {
        set_show_control_sources(entries);
        log_sources(path, get_configured_show_control_sources());
    }
    return true;
}

std::vector<std::string> network_communication::get_configured_show_control_sources() const
{
    std::lock_guard<std::mutex> lock(show_control_sources_mutex_);
    if (!custom_show_control_sources_)
        return {};
    return show_control_sources_->entries();
}

bool network_communication::store_show_control_sources(const std::vector<std::string>& entries)
{
    set_show_control_sources(entries);
    return write_config(settings_.config_path);
}

void network_communication::read_config()
{
    const std::string& path = settings_.config_path;
    std::ifstream file(path);
    if (!file)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(state_mutex_);
            if (hosts_list_.empty())
                hosts_list_.push_back(string_utils::to_lower(computer_name()));
        }
        std::cerr << "error: \nunable to find file : " << path << std::endl;
        write_config(path);
        return;
    }
    std::string token;
    std::optional<std::vector<std::string>> sources;
    while (file >> token)
    {
        if (token == "<show_control_sources>")
        {
            sources = read_source_list(file, path, max_show_control_sources);
            continue;
        }
        if (token == "<hosts_list>")
        {
            token.clear();
            while (file >> token && token != "</hosts_list>")
                add_host(token);
            report_assertion(token == "</hosts_list>", "token == \"</hosts_list>\"", __FILE__, __LINE__);
            continue;
        }
        int port = 0;
        bool valid = false;
        if (token == "<udp_port>")
        {
            if (!read_port(file, "udp_port", path, port, valid))
                break;
            if (valid)
                udp_port_ = port;
        }
        else if (token == "<udp_show_control_port>")
        {
            if (!read_port(file, "udp_show_control_port", path, port, valid))
                break;
            if (valid)
                set_show_control_port(port);
        }
        else if (token == "<tcp_port>")
        {
            if (!read_port(file, "tcp_port", path, port, valid))
                break;
            if (valid)
                set_tcp_port(port, true);
        }
    }
    // Kept as set when the file has no list: an older file names none.
    if (sources)
        set_show_control_sources(*sources);
    remember_config_stamp();
}

bool network_communication::write_config(std::string path)
{
    std::ostringstream text;
    text << "<hosts_list>\n";
    for (const auto& host : get_host_list())
        text << host << "\n";
    text << "</hosts_list>\n\n";
    text << "<udp_port>\n" << udp_port_ << "\n</udp_port>\n\n";
    text << "<tcp_port>\n" << tcp_port_ << "\n</tcp_port>\n\n";
    text << "<udp_show_control_port>\n" << show_control_port_ << "\n</udp_show_control_port>\n\n";
    // Only a configured list is written: the defaults follow the adapters.
    const std::vector<std::string> sources = get_configured_show_control_sources();
    if (!sources.empty())
    {
        text << "<show_control_sources>\n";
        for (const std::string& entry : sources)
            text << entry << "\n";
        text << "</show_control_sources>\n\n";
    }
    const std::string bytes = text.str();

    // Written beside the file and renamed over it: a failed write leaves
    // the previous file whole.
    system::atomic_file file(path);
    if (!file.is_open() || !file.write(bytes.data(), bytes.size()) || !file.commit())
    {
        log_error("network_config : unable to write " + path + " : " + std::strerror(errno));
        return false;
    }
    // Its own file is not read back as a change.
    if (path == settings_.config_path)
        remember_config_stamp();
    return true;
}

} // namespace krel::socket
