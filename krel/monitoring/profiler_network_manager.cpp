#include "krel/monitoring/profiler_network_manager.h"

#include "krel/log_stream.h"
#include "krel/monitoring/json_values.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace krel::monitoring
{

namespace
{

using json = nlohmann::json;
using namespace json_values;

std::string entry_text(const profiler& record)
{
    std::lock_guard<std::recursive_mutex> lock(record.get_mutex());
    json entry = json::object();
    entry["cpu_last"] = record.cpu_last;
    entry["cpu_min"] = record.cpu_min;
    entry["cpu_max"] = record.cpu_max;
    entry["cpu_total"] = record.cpu_total;
    entry["cpu_usage"] = record.cpu_usage;
    entry["gpu_last"] = record.gpu_last;
    entry["gpu_min"] = record.gpu_min;
    entry["gpu_max"] = record.gpu_max;
    entry["gpu_total"] = record.gpu_total;
    entry["gpu_usage"] = record.gpu_usage;
    entry["id"] = record.get_id();
    entry["num_iter"] = record.num_iter;
    return entry.dump();
}

// The entries of the active, not running profilers below (and, unless it is
// a tree's root, of) the node, depth first in the order of the children; an
// inactive node hides its whole subtree.
void write_frame_profilers(const profiler_node& node, std::vector<std::string>& entries, bool is_tree_root)
{
    std::lock_guard<std::recursive_mutex> lock(node.get_mutex());
    const profiler& record = node.get_profiler();
    {
        std::lock_guard<std::recursive_mutex> record_lock(record.get_mutex());
        if (!record.is_active())
            return;
        if (!is_tree_root && !record.is_running())
            entries.push_back(entry_text(record));
    }
    for (const auto& child : node.get_children())
        write_frame_profilers(*child.second, entries, false);
}

void write_header_node(const profiler_node& node, json& out)
{
    std::lock_guard<std::recursive_mutex> lock(node.get_mutex());
    const auto parent = node.get_parent();
    out = json::object();
    out["a"] = node.get_profiler().is_active() && (!parent || parent->get_profiler().is_active());
    if (node.get_children().empty())
        out["c"] = nullptr;
    else
    {
        json& children = out["c"] = json::array();
        for (const auto& child : node.get_children())
        {
            children.emplace_back();
            write_header_node(*child.second, children.back());
        }
    }
    out["n"] = name_to_json(node.get_profiler().get_name());
}

} // namespace

profiler_network_manager::profiler_network_manager(std::shared_ptr<profiler_tree_map> thread_trees)
    : thread_trees_(std::move(thread_trees))
{
    mesh_.set_multicast_ip(default_multicast_ip);
    mesh_.set_buffer_size(default_buffer_size);
    frame_timer_.callback_ = [this] { send_frame(); };
    header_timer_.callback_ = [this] { send_header(); };
    mesh_token_ =
        mesh_.received_.connect([this](const char* data, uint64_t size) { on_mesh_data(data, size); });
}

profiler_network_manager::~profiler_network_manager()
{
    set_enabled(false);
    mesh_token_.reset();
}

void profiler_network_manager::set_enabled(bool value)
{
    std::lock_guard<std::mutex> control(control_mutex_);
    bool was = false;
    {
        // Ticks already waiting see the new state once they get the lock.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        was = enabled_.exchange(value);
    }
    if (was == value)
        return;
    frame_timer_.stop_timer();
    header_timer_.stop_timer();
    if (value && timers_used_.load())
    {
        frame_timer_.start_timer();
        header_timer_.start_timer();
    }
    if (value && mesh_used_.load())
        mesh_.start();
    else if (!value)
        mesh_.stop();
}

void profiler_network_manager::send_frame()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!enabled_.load())
        return;
    const std::string host = mesh_.get_local_name();
    const int64_t timestamp = timing::get_time_ms();
    if (thread_trees_)
    {
        auto message = std::make_shared<server_message>();
        message->msg_type = server_message::frame;
        message->host = host;
        message->timestamp = timestamp;
        // Every indexed node: roots, inactive and running regions, and
        // regions a reset took out of their parent's children.
        visit_trees(
            [&](const profiler_tree& tree)
            {
                for (const auto& [id, node] : tree.get_nodes())
                    message->frame_profilers.push_back(std::make_shared<profiler>(node->get_profiler()));
            });
        frame_received.emit(message);
    }
    if (mesh_.is_running() && thread_trees_)
    {
        try
        {
            for (const std::string& text : build_frame_texts(host, timestamp))
                mesh_.send(text);
        }
        catch (const nlohmann::json::exception& e)
        {
            log_json_error("frame data serialization", e);
        }
    }
    ++tick_count_;
    const bool reset = tick_count_ >= prune_every;
    if (reset)
        tick_count_ = 0;
    tick_signal.emit(reset);
}

void profiler_network_manager::send_header()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string host = mesh_.get_local_name();
    const int64_t timestamp = timing::get_time_ms();
    if (thread_trees_)
    {
        auto message = std::make_shared<server_message>();
        message->msg_type = server_message::header;
        message->host = host;
        message->timestamp = timestamp;
        visit_trees([&](const profiler_tree& tree)
                    { message->root.children.push_back(build_header_node(*tree.get_root())); });
        header_received.emit(message);
    }
    if (mesh_.is_running() && thread_trees_)
    {
        try
        {
            const std::string text = build_header_text(host, timestamp);
            if (text.size() <= max_datagram_size)
                mesh_.send(text);
            else
            {
                const int64_t now = timing::get_time_ms();
                if (last_oversize_report_ms_ < 0 || now - last_oversize_report_ms_ >= 60000)
                {
                    last_oversize_report_ms_ = now;
                    log_stream::error() << "Profiler: the header message (" << text.size()
                                        << " bytes) is larger than one datagram (" << max_datagram_size
                                        << " bytes) and is not sent: the other servers do not see this "
                                           "server's hierarchy.";
                }
            }
        }
        catch (const nlohmann::json::exception& e)
        {
            log_json_error("header data serialization", e);
        }
    }
}

profiler_data_header_ptr profiler_network_manager::build_header_node(const profiler_node& node)
{
    std::lock_guard<std::recursive_mutex> lock(node.get_mutex());
    auto header = std::make_shared<profiler_data_header>();
    header->active = node.get_profiler().is_active();
    header->name = node.get_profiler().get_name();
    for (const auto& child : node.get_children())
        header->children.push_back(build_header_node(*child.second));
    return header;
}

std::vector<std::string> profiler_network_manager::build_frame_texts(const std::string& host,
                                                                     int64_t timestamp, size_t limit)
{
    std::vector<std::string> entries;
    visit_trees([&](const profiler_tree& tree) { write_frame_profilers(*tree.get_root(), entries, true); });
    return split_frame_message(entries, host, timestamp, limit);
}

std::vector<std::string>
profiler_network_manager::split_frame_message(const std::vector<std::string>& entries,
                                              const std::string& host, int64_t timestamp, size_t limit)
{
    // Keys in ascending order: frame_profilers, host, msg_type, timestamp.
    static const std::string prefix = "{\"frame_profilers\":";
    const std::string suffix = ",\"host\":" + json(name_to_json(host)).dump() +
                               ",\"msg_type\":2,\"timestamp\":" + std::to_string(timestamp) + "}";
    std::vector<std::string> texts;
    if (entries.empty())
    {
        texts.push_back(prefix + "null" + suffix);
        return texts;
    }
    // "[" and "]" around the entries.
    const size_t overhead = prefix.size() + 2 + suffix.size();
    std::string text;
    size_t count = 0;
    const auto finish = [&]
    {
        if (count == 0)
            return;
        text += "]";
        text += suffix;
        texts.push_back(std::move(text));
        text.clear();
        count = 0;
    };
    for (const std::string& entry : entries)
    {
        if (overhead + entry.size() > limit)
            continue; // cannot travel even alone
        const size_t size =
            count == 0 ? overhead + entry.size() : text.size() + 1 + entry.size() + 1 + suffix.size();
        if (count > 0 && size > limit)
            finish();
        text += count == 0 ? prefix + "[" : std::string(",");
        text += entry;
        ++count;
    }
    finish();
    return texts;
}

std::string profiler_network_manager::build_header_text(const std::string& host, int64_t timestamp)
{
    json trees = json::array();
    visit_trees(
        [&](const profiler_tree& tree)
        {
            trees.emplace_back();
            write_header_node(*tree.get_root(), trees.back());
        });
    json message = json::object();
    message["host"] = name_to_json(host);
    message["msg_type"] = server_message::header;
    message["root"] = json::object();
    message["root"]["c"] = trees.empty() ? json(nullptr) : std::move(trees);
    message["timestamp"] = timestamp;
    return message.dump();
}

void profiler_network_manager::on_mesh_data(const char* data, uint64_t size)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto message = std::make_shared<server_message>();
    if (!parse_server_message(std::string(data, size_t(size)), *message))
        return;
    // Only the servers of the mesh: a forged name would add a host to every
    // window that listens.
    const std::vector<std::string> hosts = mesh_.get_host_names();
    if (std::find(hosts.begin(), hosts.end(), message->host) == hosts.end())
        return;
    if (message->msg_type == server_message::header)
        header_received.emit(message);
    else
        frame_received.emit(message);
}

bool profiler_network_manager::parse_server_message(const std::string& text, server_message& message)
{
    try
    {
        const json value = json::parse(text, nullptr, true, false);
        if (!value.is_object() || !value.contains("msg_type"))
            return false;
        const int32_t type = read_integer<int32_t>(value, "msg_type");
        if (type != server_message::header && type != server_message::frame)
            return false;
        message.msg_type = type;
        message.timestamp = read_integer<int64_t>(value, "timestamp");
        message.host = name_from_json(member(value, "host").get<std::string>());
        if (type == server_message::header)
        {
            const auto root = value.find("root");
            if (root == value.end())
                return false;
            read_header_json(*root, message.root);
            return true;
        }
        const auto frames = value.find("frame_profilers");
        if (frames == value.end())
            return false;
        if (frames->is_null())
            return true;
        if (!frames->is_array())
            throw json::type_error::create(
                302, std::string("type must be array, but is ") + frames->type_name(), &*frames);
        message.frame_profilers.reserve(frames->size());
        for (const json& entry : *frames)
        {
            auto record = std::make_shared<profiler>();
            message.frame_profilers.push_back(record);
            record->set_id(read_integer<uint32_t>(entry, "id", true));
            record->num_iter = read_integer<int32_t>(entry, "num_iter");
            record->gpu_num_iter = record->num_iter;
            record->cpu_last = read_double(entry, "cpu_last");
            record->cpu_min = read_double(entry, "cpu_min");
            record->cpu_max = read_double(entry, "cpu_max");
            record->cpu_total = read_double(entry, "cpu_total");
            record->cpu_usage = read_double(entry, "cpu_usage");
            record->gpu_last = read_double(entry, "gpu_last");
            record->gpu_min = read_double(entry, "gpu_min");
            record->gpu_max = read_double(entry, "gpu_max");
            record->gpu_total = read_double(entry, "gpu_total");
            record->gpu_usage = read_double(entry, "gpu_usage");
        }
        return true;
    }
    catch (const json::exception& e)
    {
        log_json_error("server message serialization", e);
        return false;
    }
    catch (...)
    {
        return false;
    }
}

void profiler_network_manager::configure_network(const std::string& local_name,
                                                 const std::vector<socket::host_state>& hosts)
{
    mesh_.set_hosts(local_name, hosts);
}

void profiler_network_manager::write_network_settings(std::ostream& os) const
{
    mesh_.write(os);
}

void profiler_network_manager::read_network_settings(std::istream& is)
{
    mesh_.read(is);
}

void profiler_network_manager::visit_trees(const std::function<void(const profiler_tree&)>& visit)
{
    if (!thread_trees_)
        return;
    thread_trees_->for_each(
        [&](uint32_t, profiler_tree& tree)
        {
            visit(tree);
            return true;
        });
}

} // namespace krel::monitoring
