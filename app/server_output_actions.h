#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krel::kglui
{
class message_box;
} // namespace krel::kglui

namespace krel
{
class orvane_model;
struct orvane_data;
struct ui_options;

// The actions behind the output control panel and the server list: the
// selected server, its role, the resolutions of its outputs and of its
// controller screen, its window options, its outputs and the displays linked
// to them, copying and pasting an output configuration, synchronising from
// one server, removing a server; and the scene's range of ids (the deletion
// confirmation before the scene editor).
//
// Registered with the model's dispatcher by exact id; main thread only.
void connect_server_output_actions(orvane_model& model);

// Where the actions' confirmation boxes go (the UI root's modal boxes by
// default); the presenter takes the box. An empty function restores the default.
void set_server_output_box_presenter(std::function<void(kglui::message_box*)> presenter);

namespace server_outputs
{
// The clipboard record of a copied output configuration.
inline constexpr const char* clipboard_type = "server_outputs_config";

// Widths that stand for three outputs side by side, accepted only while the
// server has exactly three outputs.
inline constexpr int32_t triple_1280 = 12803;
inline constexpr int32_t triple_1024 = 10243;

inline constexpr int32_t smallest_resolution = 128;
inline constexpr int32_t largest_resolution = 16384;

// The text of the record for a server key.
std::string write_config(const std::string& server_key);
// The server key of a record's text; false when the text is not such a
// record. Records written before the closing line end was fixed ("/n"
// written literally after the key's closing tag) are read as well.
bool read_config(const std::string& text, std::string& server_key);

// The store rule after a server's options changed: a display master (or a
// triple-wide projector width) places its outputs after the controller's
// screen; the options are stored; this machine's windows are rebuilt; the
// menus are refreshed.
void store_options(orvane_model& model, orvane_data& server, ui_options options);
} // namespace server_outputs
} // namespace krel
