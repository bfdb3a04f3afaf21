#include "app/project_data.h"

#include "app/media_library_setup.h"
#include "app/product.h"
#include "krel/config_singleton_impl.h"
#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/media_system.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/network_log_manager.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/sg/scene_graph.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/system/atomic_file.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/undo_manager_impl.h"
#include "krel/xml_stream.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <iostream>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel
{
namespace
{

constexpr const char* source = "data";
// "Use Profiler V2 (WIP)".
constexpr int32_t toggle_profiler_v2 = 46;

template <typename T> void line_form(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

template <typename T> void read_value(xml_token_reader& reader, T& field, std::string_view close)
{
    T value{};
    if (reader.read_element(value, close))
        field = value;
}

void read_flag(xml_token_reader& reader, bool& field, std::string_view close)
{
    bool value = false;
    if (reader.read_flag(value))
        field = value;
    reader.expect(close);
}

void read_text(xml_token_reader& reader, std::string& field, std::string_view close)
{
    reader.read_line_element(field, close);
}

// Captures an element whose opening tag was just read, up to its matching
// closing tag (same-name elements inside counted), exactly as written.
bool capture_element(std::istream& is, const std::string& tag, opaque_element& into)
{
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const std::streampos start = is.tellg();
    if (start == std::streampos(-1))
        return false;
    int depth = 1;
    std::string token;
    while (depth > 0 && is >> token)
    {
        if (token == open)
            ++depth;
        else if (token == close)
            --depth;
    }
    if (depth != 0)
        return false;
    const std::streampos end = is.tellg();
    const auto length = static_cast<size_t>(end - start) - close.size();
    std::string inner(length, '\0');
    is.seekg(start);
    is.read(inner.data(), static_cast<std::streamsize>(length));
    is.seekg(end);
    into.inner = std::move(inner);
    into.present = true;
    return true;
}

// The text read, for a magic error: at most the first MiB, replaced whole.
void dump_text(std::istream& is, uint32_t directory, const char* name)
{
    const std::string folder = directory_manager::instance()->get_directory(directory);
    if (folder.empty())
        return;
    const std::streampos here = is.tellg();
    is.clear();
    is.seekg(0);
    std::string text(project_data::max_error_dump, '\0');
    is.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(is.gcount()));
    is.clear();
    if (here != std::streampos(-1))
        is.seekg(here);
    system::atomic_file file(file_utils::make_path(folder, name, ""));
    if (!file.is_open() || !file.write(text.data(), text.size()) || !file.commit())
        log_stream::error() << "data : could not write " << name << " in " << folder;
}

} // namespace

const std::vector<std::string>& opaque_element_tags()
{
    static const std::vector<std::string> tags{"media_input_manager", "data_cc_interface", "mappings",
                                               "custom_ui_manager", "display_ident_manager"};
    return tags;
}

std::string make_project_file_path(const std::string& name)
{
    return file_utils::make_path(directory_manager::instance()->get_directory(dir_project_config),
                                 name.empty() ? "default_save" : name, ".ovd");
}

project_data::project_data()
    : show_(std::make_unique<show::show_interface>()), scene_graph_(std::make_unique<sg::scene_graph>()),
      media_system_(std::make_unique<media::media_system>()),
      scheduler_(std::make_unique<scheduler::scheduler_interface>())
{
    show_->set_media_system(media_system_.get());
    // The show plays on this scene and the scene-render effect draws it; the
    // newest document is the one the program works on.
    show_->set_scene_graph(scene_graph_.get());
    media::fx::fx_factory::instance()->set_scene_graph(scene_graph_.get());
    // The event types come first: a project read without them would drop
    // its scheduler events.
    scheduler_->register_event_types(media_system_.get());
    // Every project's media system is tied to the program the same way; the
    // scene graph's answers join with the scene.
    media_system_hosts hosts;
    hosts.skin_folder = directory_manager::instance()->get_directory(2);
    init_media_system(*media_system_, hosts);
}

project_data::~project_data()
{
    timing::scoped_duration_log duration("~data()", 0);
    // No task runs on past the document; then the show lets go of the
    // library's signals before either goes.
    media_system_->get_task_manager().stop();
    show_->set_media_system(nullptr);
    // No effect may draw a scene that is gone.
    media::fx::fx_factory* factory = media::fx::fx_factory::instance();
    if (factory->get_scene_graph() == scene_graph_.get())
        factory->set_scene_graph(nullptr);
    show_->set_scene_graph(nullptr);
    show_->get_settings().get_sequence_interface().set_scene(nullptr);
}

orvane_data* project_data::find_orvane_data(const std::string& key)
{
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

orvane_data* project_data::local_orvane_data()
{
    orvane_data* local = find_orvane_data(local_id_);
    report_assertion(local != nullptr, "local_orvane_data != 0", source, __LINE__);
    return local;
}

orvane_data* project_data::selected_orvane_data()
{
    return find_orvane_data(selected_id_);
}

orvane_data* project_data::get_or_create_orvane_data(const std::string& key)
{
    auto it = map_.find(key);
    if (it == map_.end())
        it = map_.emplace(key, orvane_data(key)).first;
    return &it->second;
}

void project_data::set_local_orvane_id(const std::string& key)
{
    selected_id_ = key;
    local_id_ = key;
    get_or_create_orvane_data(key);
}

void project_data::remove_orvane_data(const std::string& key)
{
    const auto it = map_.find(key);
    if (it == map_.end() || key == local_id_)
        return;
    const auto next = std::next(it);
    // Removing the last entry must not leave the selection naming nothing.
    selected_id_ = next != map_.end() ? next->first : (selected_id_ == key ? local_id_ : selected_id_);
    map_.erase(it);
    update_orvane_ids();
}

void project_data::reset_orvane_data()
{
    map_.clear();
    map_.emplace(local_id_, orvane_data(local_id_));
    update_orvane_ids();
}

void project_data::update_orvane_ids()
{
    ids_.clear();
    for (const auto& [key, data] : map_)
        ids_.push_back(key);
}

std::vector<orvane_data*> project_data::get_all_orvane_data()
{
    std::vector<orvane_data*> all;
    for (auto& [key, data] : map_)
        all.push_back(&data);
    return all;
}

std::vector<orvane_output*> project_data::get_all_outputs()
{
    std::vector<orvane_output*> all;
    for (auto& [key, data] : map_)
        for (auto& output : data.outputs)
            all.push_back(&output);
    return all;
}

void project_data::set_local_ui_options(const ui_options& options)
{
    if (orvane_data* local = local_orvane_data())
        local->set_ui_options(options);
}

void project_data::set_selected_ui_options(const ui_options& options)
{
    if (orvane_data* selected = selected_orvane_data())
        selected->set_ui_options(options);
}

void project_data::set_canvas_width(int32_t value, bool all)
{
    if (all)
        for (auto& [key, data] : map_)
            data.canvas_width = value;
    else if (orvane_data* selected = selected_orvane_data())
        selected->canvas_width = value;
}

void project_data::set_canvas_height(int32_t value, bool all)
{
    if (all)
        for (auto& [key, data] : map_)
            data.canvas_height = value;
    else if (orvane_data* selected = selected_orvane_data())
        selected->canvas_height = value;
}

void project_data::set_output_background_color(int32_t projector_id, const std::array<double, 3>& color)
{
    for (orvane_output* output : get_all_outputs())
    {
        if (output->background_color == color)
            output->background_color = {0.0, 0.0, 0.0};
        if (output->linked_output == projector_id)
            output->background_color = color;
    }
}

void project_data::clear_output_background_colors()
{
    for (orvane_output* output : get_all_outputs())
        output->background_color = {0.0, 0.0, 0.0};
}

void project_data::write_opaque(std::ostream& os, const std::string& tag, bool)
{
    const auto it = opaque_.find(tag);
    if (it == opaque_.end() || !it->second.present)
        return;
    os << '<' << tag << '>' << it->second.inner << "</" << tag << ">\n";
}

void project_data::write_scene_graph(std::ostream& os)
{
    os << "<scene_graph>\n";
    scene_graph_->write(os);
    os << "\n</scene_graph>\n";
}

void project_data::read_scene_graph(std::istream& is)
{
    const std::streampos start = is.tellg();
    opaque_element element;
    if (!capture_element(is, "scene_graph", element))
    {
        // Without its end the element's extent is unknown: the scene stays
        // as it is and the rest of the text is read for what it holds.
        log_stream::error() << "data : the <scene_graph> element has no end; the scene was not read";
        report_assertion(false, "token == \"</scene_graph>\"", source, __LINE__);
        is.clear();
        if (start != std::streampos(-1))
            is.seekg(start);
        return;
    }
    std::istringstream text(element.inner);
    const uint64_t reports_before = assertion_report_count();
    if (!scene_graph_->read(text))
    {
        log_stream::error() << "data : the <scene_graph> element holds no <sg> scene; the scene was not read";
        report_assertion(false, "token == \"<sg>\"", source, __LINE__);
    }
    else if (assertion_report_count() != reports_before)
        log_stream::error()
            << "data : the <scene_graph> element is damaged; the scene was read as far as it goes";
}

void project_data::write_orvane_data_map(std::ostream& os)
{
    os << "<orvane_data_map_size> " << map_.size() << " </orvane_data_map_size>\n";
    os << "<orvane_data_map_list>\n";
    for (const auto& [key, data] : map_)
    {
        os << "<orvane_data_map_list_iter>\n";
        line_form(os, "key", single_line(key));
        os << "<orvane_data>\n";
        data.write(os);
        os << "\n</orvane_data>\n";
        os << "</orvane_data_map_list_iter>\n";
    }
    os << "</orvane_data_map_list>\n";
}

void project_data::write(std::ostream& os, const std::string& save_set)
{
    timing::scoped_duration_log duration("Orvane::save", 0);
    os << project_magic << "\n<data>\n";
    line_form(os, "version", velkran::version_text);
    if (!save_set.empty())
        line_form(os, "save_set", single_line(save_set));
    write_data_config_singleton(os);
    write_orvane_data_map(os);
    line_form(os, "selected_orvane", single_line(selected_id_));
    line_form(os, "default_orvane_settings_id", single_line(default_settings_id_));
    media::write_project_media_system(os, *media_system_);
    write_opaque(os, "media_input_manager");
    write_opaque(os, "data_cc_interface");
    os << "\n<show_interface>\n";
    show_->write_xml(os);
    os << "\n</show_interface>\n";
    os << "<monitoring>\n";
    monitoring::profiler_repository::instance()->write_settings(os);
    os << "\n</monitoring>\n";
    os << "<data_cue_interface>\n";
    cue_interface::instance()->write(os);
    os << "\n</data_cue_interface>\n";
    write_opaque(os, "mappings");
    write_scene_graph(os);
    write_opaque(os, "custom_ui_manager");
    write_opaque(os, "display_ident_manager");
    os << "<undo_manager>\n";
    undo_manager::instance()->write(os);
    os << "\n</undo_manager>\n";
    line_form(os, "tessik_master", single_line(master_names[0]));
    line_form(os, "local_network_id", local_network_id);
    line_form(os, "autocalib_master", single_line(master_names[1]));
    line_form(os, "dmx_master", single_line(master_names[2]));
    line_form(os, "ds_master", single_line(master_names[3]));
    line_form(os, "io_master", single_line(master_names[4]));
    line_form(os, "accurate_vsync", accurate_vsync ? 1 : 0);
    line_form(os, "vsync_fps", vsync_fps);
    line_form(os, "gl_threaded", gl_threaded ? 1 : 0);
    line_form(os, "gsync_time", gsync_time ? 1 : 0);
    line_form(os, "individual_genlock", individual_genlock ? 1 : 0);
    line_form(os, "alt_tab_fix", alt_tab_fix ? 1 : 0);
    line_form(os, "autosave_enable", autosave_enable ? 1 : 0);
    line_form(os, "autosave_frequency", autosave_frequency);
    line_form(os, "show_linked_displays_only", show_linked_displays_only ? 1 : 0);
    if (!remote_clients.empty())
    {
        os << "<remote_clients>\n";
        for (const std::string& entry : remote_clients)
            os << single_line(entry) << "\n";
        os << "</remote_clients>\n";
    }
    network_log_manager::write_project_section(os);
    os << "<scheduler>\n";
    scheduler_->write(os);
    os << "\n</scheduler>\n";
    os << "</data>\n" << project_magic << "\n";
}

bool project_data::read_orvane_data_map(const std::string& token, std::istream& is, int32_t size)
{
    if (token != "<orvane_data_map_list>")
        return false;
    xml_token_reader reader(is, source);
    int32_t count = 0;
    while (reader.good() && reader.next() && reader.inside("</orvane_data_map_list>"))
    {
        if (reader.token() != "<orvane_data_map_list_iter>")
            continue;
        if (!reader.next() || reader.token() != "<key>")
            continue;
        std::string key;
        read_text(reader, key, "</key>");
        const std::streampos wrapper_at = is.tellg();
        reader.expect("<orvane_data>");
        orvane_data* entry = get_or_create_orvane_data(key);
        entry->read(is);
        reader.next();
        if (key == local_id_)
            local_data_found_ = true;
        reader.check("</orvane_data>");
        // The same entry once more in its older form, for its old projectors.
        const std::streampos after = is.tellg();
        if (wrapper_at != std::streampos(std::streamoff(-1)) && after != std::streampos(std::streamoff(-1)))
        {
            is.seekg(wrapper_at);
            read_legacy_projector_data(is, *entry);
            is.clear();
            is.seekg(after);
        }
        reader.expect("</orvane_data_map_list_iter>");
        ++count;
    }
    if (count != size)
        report_assertion(false, "data_map_size == iter", source, __LINE__);
    return true;
}

bool project_data::read_calibration_presets(const std::string& token, std::istream& is, int32_t count)
{
    return krel::read_calibration_presets(token, is, count, calibration_presets_);
}

bool project_data::read_legacy_projector_data(std::istream& is, orvane_data& entry)
{
    return krel::read_legacy_projector_data(is, entry, legacy_projectors_);
}

int32_t project_data::read(std::istream& is)
{
    timing::scoped_duration_log duration("Orvane::load", 0);
    const uint64_t reports_before = assertion_report_count();
    std::string magic;
    std::getline(is, magic);
    if (magic != project_magic)
    {
        dump_text(is, dir_logs, "network_error.log");
        std::cout << "magic token begin error:\ntoken1:" << magic << "end1\ntoken2:" << project_magic
                  << "end2\n\n"
                  << std::flush;
        report_assertion(false, "magic_token == std::string( \"V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\" )",
                         source, __LINE__);
    }
    xml_token_reader reader(is, source);
    if (!reader.open("<data>"))
        return static_cast<int32_t>(assertion_report_count() - reports_before);
    local_data_found_ = false;
    loaded_version_.clear();
    legacy_projectors_ = legacy_projector_state();
    int32_t map_size = 0;
    int32_t calibration_presets_size = 0;
    int depth = 0;
    // The configuration element, parsed, for the two time-engine values read
    // after the document.
    xml_stream_ptr config_view;
    while (reader.good() && reader.token() != "</data>")
    {
        const std::streampos element_at = is.tellg();
        if (!reader.next())
            break;
        std::string t = reader.token();
        if (t == "<data>")
            ++depth;
        else if (t == "</data>")
        {
            --depth;
            if (depth >= 0)
            {
                reader.next();
                t = reader.token();
            }
        }
        if (t == "</data>")
            break;
        const std::string name =
            t.size() > 2 && t.front() == '<' && t.back() == '>' ? t.substr(1, t.size() - 2) : "";
        if (t == "<orvane_data_map_size>")
            read_value(reader, map_size, "</orvane_data_map_size>");
        else if (t == "<orvane_data_map_list>")
        {
            read_orvane_data_map(t, is, map_size);
            reader.set_token("</orvane_data_map_list>");
        }
        else if (t == "<calibration_presets_size>")
            read_value(reader, calibration_presets_size, "</calibration_presets_size>");
        else if (t == "<calibration_presets_list>")
        {
            read_calibration_presets(t, is, calibration_presets_size);
            reader.set_token("</calibration_presets_list>");
        }
        else if (t == "<version>")
        {
            read_text(reader, loaded_version_, "</version>");
            log_stream::info() << "Loading project from version : " << loaded_version_;
        }
        else if (t == "<save_set>")
        {
            // The mark of the save that wrote the file: its side files carry it too.
            std::string set;
            read_text(reader, set, "</save_set>");
        }
        else if (t == "<selected_orvane>")
            read_text(reader, selected_id_, "</selected_orvane>");
        else if (t == "<default_orvane_settings_id>")
            read_text(reader, default_settings_id_, "</default_orvane_settings_id>");
        else if (t == "<show_interface>")
        {
            show_->read_xml(is);
            reader.expect("</show_interface>");
        }
        else if (t == "<data_config_singleton>")
            read_config_element(is, element_at, config_view);
        else if (t == "<media_system>")
        {
            media::read_project_media_system(is, *media_system_);
            // The import folders are this program's, whatever the file says.
            set_media_import_directories(*media_system_);
        }
        else if (t == "<monitoring>")
        {
            // No closing check: the closing tag is skipped as an unknown token.
            auto* profiler = monitoring::profiler_repository::instance();
            profiler->read_settings(is);
            if (config_singleton::instance()->get_toggle(toggle_profiler_v2))
                profiler->use_v2();
            else
                profiler->use_v1();
        }
        else if (t == "<data_cue_interface>")
        {
            cue_interface::instance()->read(is);
            reader.expect("</data_cue_interface>");
        }
        else if (t == "<scheduler>")
        {
            scheduler_->read(is);
            reader.expect("</scheduler>");
        }
        else if (t == "<undo_manager>")
        {
            undo_manager::instance()->read(is);
            reader.expect("</undo_manager>");
        }
        else if (t == "<network_log_manager>")
        {
            log_manager::instance()->get_network_log()->read(is);
            reader.expect("</network_log_manager>");
        }
        else if (t == "<scene_graph>")
        {
            read_scene_graph(is);
            reader.set_token("</scene_graph>");
        }
        else if (std::find(opaque_element_tags().begin(), opaque_element_tags().end(), name) !=
                 opaque_element_tags().end())
        {
            if (!capture_element(is, name, opaque_[name]))
                report_assertion(false, ("token == \"</" + name + ">\"").c_str(), source, __LINE__);
            reader.set_token("</" + name + ">");
        }
        else if (t == "<automatic_window_creation>")
        {
            bool flag = false;
            read_flag(reader, flag, "</automatic_window_creation>");
            if (orvane_data* local = find_orvane_data(local_id_))
                local->auto_window_creation = flag;
        }
        else if (t == "<tessik_master>")
            read_text(reader, master_names[0], "</tessik_master>");
        else if (t == "<local_network_id>")
            read_value(reader, local_network_id, "</local_network_id>");
        else if (t == "<autocalib_master>")
            read_text(reader, master_names[1], "</autocalib_master>");
        else if (t == "<dmx_master>")
            read_text(reader, master_names[2], "</dmx_master>");
        else if (t == "<ds_master>")
            read_text(reader, master_names[3], "</ds_master>");
        else if (t == "<io_master>")
            read_text(reader, master_names[4], "</io_master>");
        else if (t == "<accurate_vsync>")
            read_flag(reader, accurate_vsync, "</accurate_vsync>");
        else if (t == "<vsync_fps>")
            read_value(reader, vsync_fps, "</vsync_fps>");
        else if (t == "<gl_threaded>")
            read_flag(reader, gl_threaded, "</gl_threaded>");
        else if (t == "<gsync_time>")
            read_flag(reader, gsync_time, "</gsync_time>");
        else if (t == "<individual_genlock>")
            read_flag(reader, individual_genlock, "</individual_genlock>");
        else if (t == "<alt_tab_fix>")
            read_flag(reader, alt_tab_fix, "</alt_tab_fix>");
        else if (t == "<autosave_enable>")
            read_flag(reader, autosave_enable, "</autosave_enable>");
        else if (t == "<autosave_frequency>")
            read_value(reader, autosave_frequency, "</autosave_frequency>");
        else if (t == "<show_linked_displays_only>")
            read_flag(reader, show_linked_displays_only, "</show_linked_displays_only>");
        else if (t == "<remote_clients>")
        {
            remote_clients.clear();
            while (reader.next() && reader.inside("</remote_clients>"))
                if (remote_clients.size() < 256)
                    remote_clients.push_back(reader.token());
            reader.check("</remote_clients>");
        }
        // Keep the loop going on a closing tag just checked.
        if (reader.token() != "</data>" && t != "</data>")
            reader.set_token(std::string());
    }
    reader.check("</data>");
    // Older projectors become scene projectors only now: the scene element
    // comes after the servers in the text and replaces the scene it meets.
    convert_legacy_projectors(legacy_projectors_, calibration_presets_, map_, *scene_graph_);

    if (find_orvane_data(selected_id_) == nullptr)
        selected_id_ = local_id_;
    orvane_data* local = local_orvane_data();
    if (local != nullptr)
    {
        show_->get_settings().screen_size = {local->canvas_width, local->canvas_height};
        if (!local_data_found_)
            if (const orvane_data* defaults = find_orvane_data(default_settings_id_);
                defaults && defaults != local)
            {
                const std::string own = local->ip_id;
                *local = *defaults;
                local->ip_id = own;
            }
    }
    is.clear(is.rdstate() & ~std::ios::failbit);
    const std::string end_magic = reader.read_non_empty_line();
    if (end_magic != project_magic)
    {
        dump_text(is, dir_project_config, "network_error.log");
        report_assertion(false, "magic_token == std::string( \"V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\" )",
                         source, __LINE__);
    }
    update_orvane_ids();
    if (config_view)
        apply_config_lookups(*config_view);
    return static_cast<int32_t>(assertion_report_count() - reports_before);
}

void project_data::read_config_element(std::istream& is, std::streampos element_at, xml_stream_ptr& view)
{
    opaque_element element;
    if (capture_element(is, "data_config_singleton", element))
        view = xml_stream::create_from_string(element.inner);
    if (!config_singleton::has_instance())
    {
        if (!element.present)
            report_assertion(false, "token == \"</data_config_singleton>\"", source, __LINE__);
        return;
    }
    // The configuration reads the element itself, from its opening tag.
    is.clear();
    is.seekg(element_at);
    read_data_config_singleton(is);
}

void project_data::apply_config_lookups(const xml_stream& view)
{
    show::show_data& settings = show_->get_settings();
    double frames = 0.0;
    if (view.get_value("max_sync_frame_diff", frames))
        settings.get_clock().set_max_frame_offset(frames);
    double seconds = 0.0;
    if (view.get_value("max_audio_seek_time_offset", seconds))
        settings.max_audio_seek_offset = settings.get_clock().get_framerate() / 1000.0 * seconds;
}

void project_data::read_show_only(std::istream& is)
{
    xml_token_reader reader(is, source);
    while (reader.next())
    {
        const std::string t = reader.token();
        if (t == "<show_interface>")
        {
            show_->read_xml(is);
            reader.expect("</show_interface>");
        }
        else if (t == "<data_cue_interface>")
        {
            cue_interface::instance()->read(is);
            reader.expect("</data_cue_interface>");
        }
        else if (t == "<data_cc_interface>")
        {
            const std::string name = t.substr(1, t.size() - 2);
            capture_element(is, name, opaque_[name]);
        }
    }
}

} // namespace krel
