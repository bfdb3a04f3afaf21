// The network configuration file of network_communication: the hosts list
// and the three ports that outlive a run.

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/tcp_server.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/timing/date_time.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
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

} // namespace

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
    while (file >> token)
    {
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
}

void network_communication::write_config(std::string path)
{
    std::ostringstream text;
    text << "<hosts_list>\n";
    for (const auto& host : get_host_list())
        text << host << "\n";
    text << "</hosts_list>\n\n";
    text << "<udp_port>\n" << udp_port_ << "\n</udp_port>\n\n";
    text << "<tcp_port>\n" << tcp_port_ << "\n</tcp_port>\n\n";
    text << "<udp_show_control_port>\n" << show_control_port_ << "\n</udp_show_control_port>\n\n";
    const std::string bytes = text.str();

    // Written beside the file and renamed over it: a failed write leaves
    // the previous file whole.
    system::atomic_file file(path);
    if (!file.is_open() || !file.write(bytes.data(), bytes.size()) || !file.commit())
        log_error("network_config : unable to write " + path + " : " + std::strerror(errno));
}

} // namespace krel::socket
