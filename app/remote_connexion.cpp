#include "app/remote_connexion.h"

#include "app/orvane_utils.h"
#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/socket/admission_service.h"
#include "krel/socket/tcp_server.h"
#include "krel/system/compression.h"
#include "krel/system/credential_store.h"
#include "krel/timing/clock.h"


#include <algorithm>
#include <iostream>
#include <sstream>

namespace krel
{
namespace
{

// "<tag> n </tag>" read from the start of the text: the integer (0 when it
// cannot be read), the closing tag checked.
int32_t read_indexed(const std::string& text, const char* close)
{
    std::istringstream is(text);
    std::string token;
    int32_t n = 0;
    is >> token;
    if (!(is >> n))
    {
        is.clear();
        n = 0;
    }
    token.clear();
    is >> token;
    const std::string condition = std::string("token == \"") + close + "\"";
    report_assertion(token == close, condition.c_str(), __FILE__, __LINE__);
    return n;
}
} // namespace

remote_connexion::remote_connexion(int port)
    : server_(std::make_unique<socket::tcp_server>(port))
{
    clock_ms_ = [] { return timing::get_time_ms(); };
    compression_ = [] { return config_singleton::instance()->get_zlib(); };
    // Before authentication a connection costs little and stays briefly.
    server_->set_max_peers(socket::tcp_server::default_max_peers, max_connections_per_address);
    server_->set_max_received_messages(int(max_requests_per_frame));
    server_->set_message_timeout(authentication_window_ms);
    server_->set_idle_connection_eviction(true);
    server_->set_max_buffered_bytes(max_buffered_bytes);
    set_admission(std::make_shared<socket::admission_service>());
}

void remote_connexion::set_admission(std::shared_ptr<socket::admission_service> admission)
{
    if (!admission)
        return;
    admission_ = std::move(admission);
    server_->set_admission_window([admission = admission_](const std::string& address)
                                  { return admission->is_allowed_client(channel, address); },
                                  authentication_window_ms, unauthenticated_max_message);
}

remote_connexion::~remote_connexion()
{
    remote_activity_.clear();
    server_.reset();
}

void remote_connexion::set_clock(std::function<int64_t()> clock_ms)
{
    clock_ms_ = std::move(clock_ms);
    admission_->set_clock(clock_ms_);
}

void remote_connexion::set_allowed_clients(const std::vector<std::string>& entries)
{
    admission_->set_allowed_clients(channel, entries);
}

int remote_connexion::client_count() const
{
    return server_->get_client_count();
}

int remote_connexion::port() const
{
    return server_->get_port();
}

std::string remote_connexion::hmac_sha256_hex(const std::string& key, const std::string& text)
{
    return socket::admission_service::hmac_sha256_hex(key, text);
}

bool remote_connexion::admitted(const std::string& address)
{
    return admission_->is_allowed_client(channel, address);
}

void remote_connexion::update()
{
    if (!report_assertion(data_ != nullptr, "data_", __FILE__, __LINE__))
        return;
    admission_->forget_closed_connections(channel, server_->get_connections());
    for (socket::received_message& message : server_->take_messages(max_requests_per_frame))
    {
        ++received_count_;
        // The protocol's texts open with a tag: anything else (a web page's
        // request, a stray protocol) ends the connection.
        const size_t first = message.text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || message.text[first] != '<')
        {
            server_->close_connection(message.connection, "not a remote-client request");
            continue;
        }
        const auto reply = [this, id = message.connection](const std::string& text)
        { server_->send_to_connection(text, id); };
        if (admission_->handle_authentication(channel, key_credential, message.text, message.connection,
                                              message.address, reply))
        {
            if (admission_->is_client_admitted(channel, message.connection, message.address))
                server_->admit_connection(message.connection);
            continue;
        }
        if (!admission_->admit_client(channel, message.connection, message.address))
            continue;
        if (relay_)
            relay_("6 " + message.text);
        handle_request(message.text);
    }
    const int64_t now = clock_ms_();
    for (auto it = remote_activity_.begin(); it != remote_activity_.end();)
    {
        if (now - it->second > remote_activity_ms)
        {
            clear_calibration_display(it->first);
            if (hooks_.clear_calibration_display)
                hooks_.clear_calibration_display(it->first);
            it = remote_activity_.erase(it);
        }
        else
            ++it;
    }
}


void remote_connexion::handle_request(std::string text)
{
    std::string first;
    {
        std::istringstream is(text);
        is >> first;
    }
    const size_t bracket = text.find('<');
    if (bracket != std::string::npos)
        text.erase(0, bracket);
    const auto call = [](const auto& f, auto&&... a)
    {
        if (f)
            f(std::forward<decltype(a)>(a)...);
    };
    const auto contains = [&text](const char* tag) { return text.find(tag) != std::string::npos; };

    if (first == "<event>")
    {
        std::istringstream is(text);
        std::string token;
        is >> token;
        kglui::event e;
        is >> e;
        call(event_callback_, e);
    }
    else if (text == "</get_scene_graph>")
        send_scene_graph();
    else if (text.rfind("<get_output_data>", 0) == 0)
        get_output_data(text);
    else if (text.rfind("<update_output_data>", 0) == 0)
        update_output_data(text);
    else if (text.rfind("</get_preset_info>", 0) == 0)
        get_preset_info(text);
    else if (text == "</get_outputs_info>")
        send_outputs_info();
    else if (text == "</set_no_registration_mode>")
        set_registration_mode(0);
    else if (text == "</set_normal_registration_mode>")
        set_registration_mode(2);
    else if (text == "</set_silent_registration_mode>")
        set_registration_mode(1);
    else if (text == "</toggle_display_tex_grid>")
        call(hooks_.toggle_display_grid);
    else if (text == "</toggle_draw_calib_lines>")
        call(hooks_.toggle_calibration_lines);
    else if (text == "</increase_pixels_size>" || text == "</decrease_pixels_size>")
    {
        // The slider's range: a size of 0 or less draws nothing.
        if (hooks_.point_size && hooks_.set_point_size)
        {
            const double step = text == "</increase_pixels_size>" ? 0.2 : -0.2;
            hooks_.set_point_size(std::clamp(hooks_.point_size() + step, min_point_size, max_point_size));
        }
    }
    else if (text == "</compute_blending>")
    {
    }
    else if (text == "</toggle_enable_blending>")
        call(hooks_.toggle_blending);
    else if (text == "</get_layer_list>")
        send_layer_list();
    else if (text == "</get_media_list>")
        send_media_list();
    else if (contains("</get_cue_list>"))
        send_cue_list();
    else if (text == "</get_thumb_list>")
    {
    }
    else if (text == "</get_artnet_presets>")
        send_artnet_presets();
    else if (text == "<save_artnet_preset>")
        call(hooks_.save_artnet_preset);
    else if (contains("<set_artnet_preset>"))
    {
        const int32_t n = read_indexed(text, "</set_artnet_preset>");
        std::cout << "Preset select : " << n << std::endl;
        const size_t count = hooks_.artnet_preset_names ? hooks_.artnet_preset_names().size() : 0;
        if (n < 0 || size_t(n) >= count)
            log_stream::error() << "remote_connexion : Art-Net preset " << n << " does not exist (" << count
                                << " presets); nothing is applied.";
        else
            call(hooks_.apply_artnet_preset, n);
    }
    else if (text == "</get_dml_infos>")
        send_dml_infos(0);
    else if (contains("<get_dml_infos>"))
        send_dml_infos(read_indexed(text, "</get_dml_infos>"));
    else if (contains("<barco_dml_1200>") || contains("<fixture>"))
        call(hooks_.update_fixtures, text);
    else if (text == "<load_default_project>")
    {
        if (data_ != nullptr)
            call(hooks_.load_default_project);
    }
    else if (text == "<save_default_project>")
    {
        if (data_ != nullptr)
            call(hooks_.save_default_project);
    }
}

void remote_connexion::send(const std::string& text)
{
    std::string out = text;
    if (compression_ && compression_())
    {
        std::istringstream source(text);
        std::string compressed;
        if (system::compress_to_stream(source, compressed, 1, nullptr, project_chunk_size, false) != 0)
            return;
        out = "<zlib> " + std::to_string(compressed.size()) + " " + compressed;
    }
    // Every admitted client, several tools on one machine among them.
    // Only the admitted connections (configured or authenticated) hear it.
    for (const uint64_t id : server_->get_connections())
        if (server_->is_connection_admitted(id))
            server_->send_to_connection(out, id);
}

void remote_connexion::send_layer_list()
{
    if (!hooks_.layer_names)
        return;
    const auto names = hooks_.layer_names();
    if (!names)
        return;
    std::ostringstream os;
    os << "<layer_list>\n" << names->size() << "\n";
    for (const std::string& name : *names)
        os << name << "\n";
    os << "</layer_list>\n";
    send(os.str());
}

void remote_connexion::send_media_list()
{
    std::vector<std::string> names = hooks_.media_names ? hooks_.media_names() : std::vector<std::string>{};
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::ostringstream os;
    os << "<media_list>\n" << names.size() << "\n";
    for (const std::string& name : names)
        os << name << "\n";
    os << "</media_list>\n";
    send(os.str());
}

void remote_connexion::send_cue_list()
{
    const std::vector<std::string> names = hooks_.cue_names ? hooks_.cue_names() : std::vector<std::string>{};
    std::ostringstream os;
    os << "<cue_list>\n" << names.size() << "\n";
    for (const std::string& name : names)
        os << name << "\n";
    os << "</cue_list>\n";
    const std::string text = os.str();
    std::cout << "Cue List length " << text.size() << std::endl;
    send(text);
}

void remote_connexion::send_artnet_presets()
{
    const auto presets = hooks_.artnet_preset_names ? hooks_.artnet_preset_names() : std::vector<std::string>{};
    const auto fixtures = hooks_.fixture_names ? hooks_.fixture_names() : std::vector<std::string>{};
    std::ostringstream os;
    os << "<artnet_presets>\n" << presets.size() << "\n<current_preset>\n"
       << (hooks_.current_artnet_preset ? hooks_.current_artnet_preset() : 0) << "\n</current_preset>\n<presets>\n";
    for (const std::string& name : presets)
        os << name << "\n";
    os << "</presets>\n<fixtures>\n";
    for (const std::string& name : fixtures)
        os << name << "\n";
    os << "</fixtures>\n</artnet_presets>\n";
    send(os.str());
}

void remote_connexion::send_dml_infos(int32_t index)
{
    if (!hooks_.dml_infos)
        return;
    if (const auto xml = hooks_.dml_infos(index))
        send(*xml);
}

void remote_connexion::set_registration_mode(int32_t mode)
{
    const auto call = [](const auto& f, auto&&... a)
    {
        if (f)
            f(std::forward<decltype(a)>(a)...);
    };
    if (mode == 0)
    {
        call(hooks_.set_calibration_enabled, false);
        call(hooks_.reset_background_colors);
    }
    else if (mode == 1 || mode == 2)
    {
        call(hooks_.set_editor_mode, 1);
        call(hooks_.set_calibration_enabled, true);
        call(hooks_.set_silent_calibration, mode == 1);
    }
}
} // namespace krel
