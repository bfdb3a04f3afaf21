#include "krel/network_log_manager.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/mesh_network.h"
#include "krel/xml_utils.h"

#include <sstream>
#include <vector>

namespace krel
{

namespace
{

// Terminal escape sequences and other control characters from another
// server must not reach the console echo or the log file; line breaks (kept
// as continuation lines) and tabs are harmless.
void replace_control_characters(std::string& text)
{
    for (char& c : text)
    {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F)
            c = '?';
    }
}

} // namespace

std::string log_message::write_xml(const log_message& record)
{
    std::ostringstream os;
    xml_writer writer(os);
    writer.write_tag("id", record.id);
    writer.write_open("time");
    record.time.write(os);
    writer.write_close("time");
    writer.write_text_tag("module", record.module);
    writer.write_tag("level", record.level);
    writer.write_text_tag("message", record.message);
    writer.write_text_tag("server_name", record.server_name);
    return os.str();
}

log_message log_message::read_xml(const std::string& text)
{
    log_message record;
    std::istringstream is(text);
    xml_reader reader(is);
    reader.add_handler("id",
                       [&]
                       {
                           uint64_t id = 0;
                           if (is >> id)
                               record.id = id;
                           else
                               is.clear();
                       });
    reader.add_handler("time",
                       [&]
                       {
                           timing::date_time time;
                           time.read(is);
                           if (is)
                               record.time = time;
                           is.clear();
                       });
    reader.add_value_handler("module", record.module);
    reader.add_handler("level",
                       [&]
                       {
                           int32_t level = 0;
                           if (is >> level)
                               record.level = level;
                           else
                               is.clear();
                       });
    reader.add_value_handler("message", record.message);
    reader.add_value_handler("server_name", record.server_name);
    reader.read_children();
    return record;
}

network_log_manager::network_log_manager() : network_(std::make_unique<socket::mesh_network>(port))
{
    changed_token_ = network_->changed_.connect([this] { start_when_configured(); });
    receive_token_ =
        network_->received_.connect([this](const char* bytes, uint64_t count) { on_received(bytes, count); });
}

network_log_manager::~network_log_manager()
{
    receive_token_.reset();
    changed_token_.reset();
    network_.reset();
}

void network_log_manager::install()
{
    log_forwarder::set_maker([]() -> std::unique_ptr<log_forwarder>
                             { return std::make_unique<network_log_manager>(); });
}

network_log_manager* log_manager::get_network_log() const
{
    return dynamic_cast<network_log_manager*>(network_log_.get());
}

std::unique_ptr<signal_token_base> network_log_manager::connect_changed(std::function<void()> callback)
{
    return network_->changed_.connect(std::move(callback));
}

void network_log_manager::start()
{
    wanted_ = true;
    start_when_configured();
}

void network_log_manager::start_when_configured()
{
    // Without a host table there is no one to talk to: no socket is opened
    // until the network communication has named the servers.
    if (wanted_ && !network_->is_running() && !network_->get_host_names().empty())
        network_->start();
}

void network_log_manager::stop()
{
    wanted_ = false;
    network_->stop();
}

bool network_log_manager::is_running() const
{
    return network_->is_running();
}

void network_log_manager::send(const log_message& record)
{
    // The mesh's own sending thread logs its failures: those stay local, or
    // a failing network would feed itself.
    if (!network_->is_running() || socket::mesh_network::is_sender_thread())
        return;
    log_message copy = record;
    copy.server_name = network_->get_local_name();
    std::string text = log_message::write_xml(copy);
    const size_t limit = size_t(network_->get_buffer_size());
    while (text.size() > limit && !copy.message.empty())
    {
        const size_t excess = text.size() - limit;
        const std::string note = " (cut)";
        copy.message.resize(copy.message.size() > excess + note.size() + 8
                                ? copy.message.size() - excess - note.size() - 8
                                : 0);
        copy.message += note;
        text = log_message::write_xml(copy);
        if (copy.message == note)
            break;
    }
    network_->send(text);
}

void network_log_manager::on_received(const char* bytes, uint64_t count)
{
    if (count > network_->get_buffer_size())
        return;
    log_message record = log_message::read_xml(std::string(bytes, size_t(count)));
    // The mesh knows which server sent it: that name is the one stored, so a
    // server can neither speak for another nor pass for this one.
    const std::string sender = socket::mesh_network::get_delivering_host();
    if (!sender.empty())
        record.server_name = sender;
    if (record.server_name.empty())
        return;
    if (record.message.empty())
    {
        // Nothing to show: such records would only push real messages out of
        // the kept ones.
        KREL_LOG_THROTTLED(60'000, log_level_warning, "",
                           "network_log_manager : dropped a datagram without a message from " +
                               record.server_name);
        return;
    }
    replace_control_characters(record.message);
    replace_control_characters(record.module);
    if (!admit_module(record.server_name, record.module))
    {
        KREL_LOG_THROTTLED(60'000, log_level_warning, "",
                           "network_log_manager : " + record.server_name + " sent more than " +
                               std::to_string(max_modules_per_peer) +
                               " module names, later ones are not kept");
        record.module.clear();
    }
    log_manager::instance()->add_message(record.message, record.level, record.module,
                                         timing::date_time(timing::date_time::now), record.server_name);
}

bool network_log_manager::admit_module(const std::string& peer, const std::string& module)
{
    if (module.empty())
        return true;
    std::lock_guard<std::mutex> lock(peers_mutex_);
    std::set<std::string>& known = peer_modules_[peer];
    if (known.count(module) != 0)
        return true;
    std::vector<std::string> added{module};
    for (auto dot = module.rfind('.'); dot != std::string::npos && dot > 0; dot = module.rfind('.', dot - 1))
    {
        std::string parent = module.substr(0, dot);
        if (known.count(parent) != 0)
            break;
        added.push_back(std::move(parent));
    }
    if (known.size() + added.size() > max_modules_per_peer)
        return false;
    known.insert(added.begin(), added.end());
    return true;
}

void network_log_manager::write(std::ostream& os) const
{
    os << "<network_log_manager>\n<network>\n";
    network_->write(os);
    os << "\n</network>\n</network_log_manager>\n";
}

void network_log_manager::read(std::istream& is)
{
    xml_reader reader(is);
    reader.read_element("network_log_manager",
                        [&]
                        {
                            reader.add_handler("network",
                                               [&]
                                               {
                                                   network_->read(reader);
                                                   reader.read_children(); // whatever else the element holds
                                               });
                        });
}

void network_log_manager::write_project_section(std::ostream& os)
{
    os << "<network_log_manager>\n";
    log_manager::instance()->get_network_log()->write(os);
    os << "\n</network_log_manager>\n";
}

bool network_log_manager::read_project_section(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<network_log_manager>")
    {
        is.clear();
        if (start != std::streampos(-1))
            is.seekg(start);
        return false;
    }
    log_manager::instance()->get_network_log()->read(is);
    token.clear();
    is >> token;
    KREL_ASSERT(token == "</network_log_manager>");
    return true;
}

} // namespace krel
