#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace krel::kglui
{
class event;
} // namespace krel::kglui

namespace krel::sg
{
class model_3d;
class primitive;
class scene_graph;
} // namespace krel::sg

namespace krel::socket
{
class tcp_server;
class admission_service;
} // namespace krel::socket

namespace krel
{
class project_data;

// The server side of the remote-client protocol (TCP 8765): remote clients
// read the scene and calibrations, list layers, media, cues and Art-Net
// presets, exchange fixture XML, load or save the default project and run UI
// events. A request received here is relayed to every peer server (kind 6)
// and applied; the peers apply it through the same dispatch.
//
// Requests are taken only from the configured remote clients (addresses and
// prefixes; the loopback by default) or from a connection that
// authenticated: "<auth_request/>" is answered with "<auth_challenge> nonce
// </auth_challenge>" and "<auth> hex(HMAC-SHA256(key, nonce)) </auth>"
// admits that connection while it stays open. The key is kept in the
// protected credential store. Before a connection is admitted it may send
// short messages only and must authenticate within a few seconds; every
// message must open with a tag of the protocol (a web page's request to the
// port closes the connection).
class remote_connexion
{
  public:
    static constexpr int default_port = 8765;
    static constexpr int64_t remote_activity_ms = 5000;
    static constexpr double min_point_size = 1.0;
    static constexpr double max_point_size = 20.0;
    static constexpr const char* key_credential = "remote client key";
    static constexpr const char* channel = "Remote connection TCP";
    static constexpr size_t unauthenticated_max_message = 64 * 1024;
    static constexpr int64_t authentication_window_ms = 10000;
    static constexpr int max_connections_per_address = 8;
    // Requests one frame handles; the rest wait (their senders held back).
    static constexpr size_t max_requests_per_frame = 64;
    // Unended messages all connections may hold together.
    static constexpr size_t max_buffered_bytes = size_t(64) << 20;

    // The state of other subsystems the requests read and change; an empty
    // entry makes its request do nothing.
    struct hooks
    {
        std::function<void(int32_t mode)> set_editor_mode;
        std::function<void(bool)> set_calibration_enabled;
        std::function<void(bool)> set_silent_calibration;
        std::function<void()> toggle_display_grid;
        std::function<void()> toggle_calibration_lines;
        std::function<void()> toggle_blending;
        std::function<double()> point_size;
        std::function<void(double)> set_point_size;
        std::function<void()> reset_background_colors;
        // Clears the calibration-display flag of a projector primitive.
        std::function<void(int32_t primitive_id)> clear_calibration_display;
        // The layers of the current sequence; none without one.
        std::function<std::optional<std::vector<std::string>>()> layer_names;
        std::function<std::vector<std::string>()> media_names;
        std::function<std::vector<std::string>()> cue_names;
        std::function<int32_t()> current_artnet_preset;
        std::function<std::vector<std::string>()> artnet_preset_names;
        std::function<std::vector<std::string>()> fixture_names;
        std::function<void()> save_artnet_preset;
        std::function<void(int32_t index)> apply_artnet_preset;
        // The XML of the fixture at an index, when it is of a kind that has one.
        std::function<std::optional<std::string>(int32_t index)> dml_infos;
        std::function<void(const std::string& xml)> update_fixtures;
        std::function<void()> load_default_project;
        std::function<void()> save_default_project;
        // A moving light's pan and tilt normalised to its fixture's ranges
        // ((0, 0) without a linked fixture), and setting them from 0..1.
        std::function<std::pair<double, double>(int32_t primitive_id)> normalized_pan_tilt;
        std::function<void(int32_t primitive_id, double pan, double tilt)> set_normalized_pan_tilt;
    };

    explicit remote_connexion(int port = default_port);
    ~remote_connexion();
    remote_connexion(const remote_connexion&) = delete;
    remote_connexion& operator=(const remote_connexion&) = delete;

    void set_data(project_data* data) { data_ = data; }
    // The scene the calibration requests read and change; without one they
    // do nothing.
    void set_scene_graph(sg::scene_graph* scene) { scene_ = scene; }
    sg::scene_graph* get_scene_graph() const { return scene_; }
    // Sends a text to every peer server (the network communication).
    void set_relay(std::function<void(const std::string&)> relay) { relay_ = std::move(relay); }
    void set_event_callback(std::function<void(kglui::event&)> callback) { event_callback_ = std::move(callback); }
    void set_hooks(hooks h) { hooks_ = std::move(h); }
    hooks& get_hooks() { return hooks_; }
    void set_clock(std::function<int64_t()> clock_ms);
    // Addresses and prefixes ("10.0.0.0/8") whose requests are taken without
    // authentication; empty: the loopback only.
    void set_allowed_clients(const std::vector<std::string>& entries);
    // The server's admission service (one of its own until then).
    void set_admission(std::shared_ptr<socket::admission_service> admission);
    // Whether the zlib form is used (the configuration's option by default).
    void set_compression(std::function<bool()> on) { compression_ = std::move(on); }

    // The frame's pass: the requests received since the last one, relayed
    // and applied, then the remote activity that expired.
    void update();
    // One request (also a peer's, kind 6, which is not relayed again).
    void handle_request(std::string text);
    // A reply to the admitted remote clients.
    void send(const std::string& text);
    int client_count() const;
    // Messages taken from the clients so far, refused ones included.
    uint64_t received_count() const { return received_count_; }
    int port() const;

    // A projector touched by a remote request: its calibration display stays
    // on until 5000 ms pass without another.
    void touch_projector(int32_t primitive_id);
    const std::map<int32_t, int64_t>& get_remote_activity() const { return remote_activity_; }

    void send_layer_list();
    void send_media_list();
    void send_cue_list();
    void send_artnet_presets();
    void send_dml_infos(int32_t index);
    void set_registration_mode(int32_t mode);

    // The calibration requests, each given the whole request text.
    void get_output_data(const std::string& request);
    void update_output_data(const std::string& request);
    void get_preset_info(const std::string& request);
    void send_outputs_info();
    void send_scene_graph();
    void send_scene_transforms();
    void send_output_data(sg::primitive& projector, int32_t reference_id);
    // The reply texts for a projector's calibration view on a reference
    // object; empty without a current projector key or such a view.
    std::string make_output_data(sg::primitive& projector, int32_t reference_id);
    std::string make_output_gl_matrices(sg::primitive& projector, int32_t reference_id);

    // hex(HMAC-SHA256(key, text)), lower case.
    static std::string hmac_sha256_hex(const std::string& key, const std::string& text);

  private:
    bool admitted(const std::string& address);

    // The projector or moving light of an id, or null.
    sg::primitive* find_calibrated_device(int32_t id);
    void clear_calibration_display(int32_t primitive_id);

    project_data* data_ = nullptr;
    sg::scene_graph* scene_ = nullptr;
    std::function<void(const std::string&)> relay_;
    std::function<void(kglui::event&)> event_callback_;
    std::unique_ptr<socket::tcp_server> server_;
    std::map<int32_t, int64_t> remote_activity_;
    hooks hooks_;
    std::function<int64_t()> clock_ms_;
    std::function<bool()> compression_;
    std::shared_ptr<socket::admission_service> admission_;
    uint64_t received_count_ = 0;
};

// The <model_3d> element of the remote protocol: names, vertices, normals,
// texture coordinates and the faces' corner indices.
std::ostream& write_model_3d(const sg::model_3d& model, std::ostream& os);
} // namespace krel
