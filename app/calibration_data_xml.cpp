#include "app/calibration_data_xml.h"

#include "app/orvane_data.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <istream>
#include <string>

namespace krel
{
namespace
{

const char* const source = "orvane_utils";
const char* const data_source = "data";

// A name: the first non-empty line after the opening tag; when that line is
// the closing tag, the name stays and the line closes the element.
void read_name(xml_token_reader& reader, std::string& name, std::string_view close)
{
    std::string line = reader.read_non_empty_line();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? std::string() : line.substr(first);
    if (trimmed == close)
    {
        reader.set_token(std::string(close));
        return;
    }
    name = line;
    reader.expect(close);
}

template <typename T> void read_number(xml_token_reader& reader, T& value, std::string_view close)
{
    T read_value{};
    if (reader.read(read_value))
        value = read_value;
    else
        reader.stream().clear();
    reader.expect(close);
}

void read_flag(xml_token_reader& reader, bool& value, std::string_view close)
{
    int32_t v = 0;
    if (reader.read(v))
        value = v != 0;
    else
        reader.stream().clear();
    reader.expect(close);
}

} // namespace

multi_calibration_data::multi_calibration_data()
{
    render_quad = math::quad();
}

int32_t checked_legacy_count(int64_t count, const char* name)
{
    if (count < 0)
    {
        report_assertion(false, (std::string(name) + " >= 0").c_str(), source, __LINE__);
        return 0;
    }
    if (count > max_legacy_list_size)
    {
        report_assertion(false, (std::string(name) + " <= 65536").c_str(), source, __LINE__);
        return max_legacy_list_size;
    }
    return int32_t(count);
}

bool read_color_correction_data(std::istream& is, blending::blending_parameters_data& b)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<color_correction_data>"))
        return false;
    while (reader.next() && reader.inside("</color_correction_data>"))
    {
        const std::string t = reader.token();
        const auto plain = [&](double& field, const char* close) { read_number(reader, field, close); };
        if (t == "<brightness>")
            plain(b.brightness, "</brightness>");
        else if (t == "<contrast>")
            plain(b.contrast, "</contrast>");
        else if (t == "<alpha_brightness>")
            plain(b.alpha_brightness, "</alpha_brightness>");
        else if (t == "<alpha_contrast>")
            plain(b.alpha_contrast, "</alpha_contrast>");
        else if (t == "<alpha_blend_1>")
            plain(b.alpha_blend_1, "</alpha_blend_1>");
        else if (t == "<black_level>")
            plain(b.black_level, "</black_level>");
        else if (t == "<black_level_gamma>")
            plain(b.black_level_gamma, "</black_level_gamma>");
        else if (t == "<alpha_offset_x>")
            plain(b.alpha_offset_x, "</alpha_offset_x>");
        else if (t == "<alpha_offset_y>")
            plain(b.alpha_offset_y, "</alpha_offset_y>");
        else if (t == "<proj_gamma_new>")
            plain(b.proj_gamma_new, "</proj_gamma_new>");
        else if (t == "<alpha_gamma_new>")
            plain(b.alpha_gamma_new, "</alpha_gamma_new>");
        else if (t == "<proj_gamma>")
        {
            double g = 0.0;
            read_number(reader, g, "</proj_gamma>");
            if (g > 0.0)
                b.proj_gamma_new = 1.0 / g;
        }
        else if (t == "<alpha_gamma>" || t == "<gamma>")
        {
            double g = 0.0;
            if (!reader.read(g))
                reader.stream().clear();
            reader.next();
            reader.report(reader.token() == "</alpha_gamma>" || reader.token() == "</gamma>",
                          "token == \"</alpha_gamma>\" || token == \"</gamma>\"");
            if (g > 0.0)
                b.alpha_gamma_new = 1.0 / g;
        }
    }
    reader.check("</color_correction_data>");
    return true;
}

bool read_calibration_data(std::istream& is, calibration_tools::calibration_3d_interface& calibration)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<calibration_data>"))
        return false;
    while (reader.next() && reader.inside("</calibration_data>"))
    {
        if (reader.token() != "<calib_interface>")
            continue;
        calibration.read(is);
        reader.expect("</calib_interface>");
    }
    reader.check("</calibration_data>");
    return true;
}

bool read_calibration_preset_data(std::istream& is, calibration_preset_data& data)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<calibration_preset_data>"))
        return false;
    while (reader.next() && reader.inside("</calibration_preset_data>"))
    {
        const std::string t = reader.token();
        if (t == "<calibration_preset_data_name>")
            read_name(reader, data.name, "</calibration_preset_data_name>");
        else if (t == "<calibration_preset_data_id>")
            read_number(reader, data.id, "</calibration_preset_data_id>");
        else if (t == "<calibration_preset_data_orvane_id>")
            read_name(reader, data.server_key, "</calibration_preset_data_orvane_id>");
        else if (t == "<calibration_preset_data_projector_id>")
            read_number(reader, data.projector_id, "</calibration_preset_data_projector_id>");
        else if (t == "<calibration_preset_data_preset_id>")
            read_number(reader, data.preset_id, "</calibration_preset_data_preset_id>");
        else if (t == "<calibration_preset_data_cc_data>")
        {
            read_color_correction_data(is, data.blending);
            reader.expect("</calibration_preset_data_cc_data>");
        }
        else if (t == "<calibration_preset_data_selected>")
            read_flag(reader, data.selected, "</calibration_preset_data_selected>");
    }
    reader.check("</calibration_preset_data>");
    return true;
}

bool read_calibration_preset(std::istream& is, calibration_preset& preset)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<calibration_preset>"))
        return false;
    int32_t list_size = 0;
    while (reader.next() && reader.inside("</calibration_preset>"))
    {
        const std::string t = reader.token();
        if (t == "<calibration_preset_name>")
            read_name(reader, preset.name, "</calibration_preset_name>");
        else if (t == "<calibration_preset_id>")
            read_number(reader, preset.id, "</calibration_preset_id>");
        else if (t == "<calibration_preset_list_size>")
        {
            int64_t count = 0;
            read_number(reader, count, "</calibration_preset_list_size>");
            list_size = checked_legacy_count(count, "calibration_preset_list_size");
        }
        else if (t == "<calibration_preset_list>")
        {
            preset.preset_list.resize(size_t(list_size));
            int32_t iter = 0;
            while (reader.next() && reader.inside("</calibration_preset_list>"))
            {
                if (reader.token() != "<calibration_preset_list_iter>")
                    continue;
                if (iter < list_size)
                {
                    calibration_preset_data data;
                    read_calibration_preset_data(is, data);
                    preset.preset_list[size_t(iter)] = std::move(data);
                }
                reader.expect("</calibration_preset_list_iter>");
                ++iter;
            }
            reader.check("</calibration_preset_list>");
            if (iter != list_size)
                reader.report(false, "preset_list_size == iter");
        }
    }
    reader.check("</calibration_preset>");
    return true;
}

bool read_multi_calibration_data(std::istream& is, multi_calibration_data& preset)
{
    xml_token_reader reader(is, source);
    if (!reader.open("<multi_calibration_data>"))
        return false;
    int32_t map_size = 0;
    while (reader.next() && reader.inside("</multi_calibration_data>"))
    {
        const std::string t = reader.token();
        if (t == "<multi_calibration_data_name>")
            read_name(reader, preset.name, "</multi_calibration_data_name>");
        else if (t == "<multi_calibration_data_id>")
            read_number(reader, preset.id, "</multi_calibration_data_id>");
        else if (t == "<multi_calibration_data_mode_flat>")
            read_flag(reader, preset.flat_mode, "</multi_calibration_data_mode_flat>");
        else if (t == "<multi_calibration_data_video_render_bb>")
        {
            is >> preset.render_quad;
            reader.expect("</multi_calibration_data_video_render_bb>");
        }
        else if (t == "<multi_calibration_data_map_size>")
        {
            int64_t count = 0;
            read_number(reader, count, "</multi_calibration_data_map_size>");
            map_size = checked_legacy_count(count, "multi_calibration_data_map_size");
        }
        else if (t == "<current_calibration_data_id>")
            read_number(reader, preset.current_calibration_id, "</current_calibration_data_id>");
        else if (t == "<mcd_view_rotation>")
            read_number(reader, preset.view_rotation, "</mcd_view_rotation>");
        else if (t == "<mcd_view_flip>")
            read_number(reader, preset.view_flip, "</mcd_view_flip>");
        else if (t == "<multi_calibration_data_map_list>")
        {
            std::vector<int32_t> seen;
            int32_t iter = 0;
            while (reader.next() && reader.inside("</multi_calibration_data_map_list>"))
            {
                if (reader.token() != "<multi_calibration_data_map_list_iter>")
                    continue;
                if (!reader.next() || reader.token() != "<key>")
                    continue;
                int32_t key = -1;
                if (!reader.read(key))
                {
                    reader.stream().clear();
                    key = -1;
                }
                reader.expect("</key>");
                seen.push_back(key);
                reader.next();
                reader.report(reader.token() == "<multi_calibration_data>",
                              "token == \"<multi_calibration_data>\"");
                if (key < 0)
                {
                    calibration_tools::calibration_3d_interface dropped;
                    read_calibration_data(is, dropped);
                }
                else
                {
                    auto& entry = preset.calibrations[key];
                    if (!entry)
                        entry = std::make_shared<calibration_tools::calibration_3d_interface>();
                    read_calibration_data(is, *entry);
                }
                reader.expect("</multi_calibration_data>");
                reader.expect("</multi_calibration_data_map_list_iter>");
                ++iter;
            }
            reader.check("</multi_calibration_data_map_list>");
            if (iter != map_size)
                reader.report(false, "calibration_data_map_size == iter");
            std::erase_if(preset.calibrations, [&](const auto& entry)
                          { return std::find(seen.begin(), seen.end(), entry.first) == seen.end(); });
        }
    }
    reader.check("</multi_calibration_data>");
    return true;
}

bool read_calibration_presets(const std::string& token, std::istream& is, int32_t count,
                              std::vector<calibration_preset>& presets)
{
    if (token != "<calibration_presets_list>")
        return false;
    const int32_t size = checked_legacy_count(count, "calibration_presets_size");
    presets.resize(size_t(size));
    xml_token_reader reader(is, data_source);
    int32_t iter = 0;
    while (reader.next() && reader.inside("</calibration_presets_list>"))
    {
        if (reader.token() != "<calibration_presets_list_iter>")
            continue;
        if (iter < size)
        {
            calibration_preset fresh;
            read_calibration_preset(is, fresh);
            presets[size_t(iter)] = std::move(fresh);
        }
        reader.expect("</calibration_presets_list_iter>");
        ++iter;
    }
    if (iter != count)
        reader.report(false, "calibration_presets_size == iter");
    return true;
}

bool read_legacy_projector_data(std::istream& is, orvane_data& entry, legacy_projector_state& state)
{
    xml_token_reader reader(is, data_source);
    if (!reader.next() || reader.token() != "<orvane_data>")
        return false;
    if (!reader.next() || reader.token() != "<orvane_data>")
        return false;
    while (reader.next() && reader.inside("</orvane_data>"))
    {
        if (reader.token() != "<projector_data_list>")
            continue;
        while (reader.next() && reader.inside("</projector_data_list>"))
        {
            if (reader.token() != "<projector_data_list_iter>")
                continue;
            if (!reader.next() || reader.token() != "<projector_data>")
                return false;
            orvane_output* output = entry.add_output(true);
            orvane_output scratch; // when the ids ran out, the text is still read through
            orvane_output& target = output ? *output : scratch;
            std::vector<multi_calibration_data> presets;
            bool linked = false;
            while (reader.next() && reader.inside("</projector_data>"))
            {
                const std::string t = reader.token();
                if (t == "<projector_preset_list>")
                {
                    while (reader.next() && reader.inside("</projector_preset_list>"))
                    {
                        if (reader.token() != "<projector_preset_list_iter>")
                            continue;
                        multi_calibration_data preset;
                        read_multi_calibration_data(is, preset);
                        presets.push_back(std::move(preset));
                    }
                    reader.check("</projector_preset_list>");
                }
                else if (t == "<name>")
                {
                    std::string last;
                    std::string line;
                    std::getline(is, line); // the rest of the opening tag's line
                    while (std::getline(is, line) && line != "</name>")
                        last = line;
                    target.name = last == "no_name" ? std::string() : last;
                }
                else if (t == "<id>")
                    read_number(reader, target.id, "</id>");
                else if (t == "<linked_output>")
                {
                    read_number(reader, target.linked_output, "</linked_output>");
                    linked = true;
                }
            }
            reader.check("</projector_data>");
            if (!presets.empty() && !linked && output != nullptr)
            {
                state.older_projectors = true;
                state.pending.push_back({&entry, entry.outputs.size() - 1, std::move(presets)});
            }
            reader.expect("</projector_data_list_iter>");
        }
        reader.check("</projector_data_list>");
    }
    reader.check("</orvane_data>");
    return true;
}

namespace
{

// The scene projector of one older projector. Keys are made only from
// presets that hold calibrations; `key_of_preset` maps each such preset's id
// (the first preset of an id wins) to the id of its key.
sg::primitive::pointer make_legacy_projector(const orvane_output& output,
                                             const std::vector<multi_calibration_data>& presets,
                                             std::map<int32_t, int32_t>& key_of_preset)
{
    sg::primitive::pointer made = sg::scene_graph::create_primitive(sg::primitive_type_projector, output.get_name());
    if (!made)
        return nullptr;
    sg::primitive_key_list& keys = made->get_keys();
    keys.clear();
    for (const multi_calibration_data& preset : presets)
    {
        if (preset.calibrations.empty())
            continue;
        // A key holds its own preset's views only, not a copy of the key
        // made before it.
        keys.set_current_id(-1);
        const int32_t key_id = keys.add_key(std::string());
        auto* key = dynamic_cast<sg::projector_animation_key*>(keys.get_current_key());
        if (key == nullptr)
            continue;
        key->name = preset.name;
        key_of_preset.emplace(preset.id, key_id);
        sg::view_control* last_added = nullptr;
        for (const auto& [primitive_id, calibration] : preset.calibrations)
        {
            if (calibration && calibration->is_automatic_mode() && calibration->count_active_points() >= 4)
            {
                last_added = &key->add_view_control();
                last_added->set_prim_ref_id(primitive_id);
                last_added->get_calibration_interface() = *calibration;
            }
            if (last_added != nullptr)
                last_added->add_linked_id(primitive_id);
        }
    }
    return made;
}

} // namespace

void convert_legacy_projectors(legacy_projector_state& state, const std::vector<calibration_preset>& presets,
                               const std::map<std::string, orvane_data>& servers, sg::scene_graph& scene)
{
    if (!state.older_projectors)
        return;
    // Every scene preset gets its own id: presets are told apart and
    // recalled by id.
    scene.get_key_interface().clear_state_keys();
    std::vector<sg::scene_state_key>& scene_presets = scene.get_key_interface().get_state_keys();
    for (size_t j = 0; j < presets.size(); ++j)
        scene_presets.emplace_back(presets[j].name, static_cast<int32_t>(j));
    for (legacy_projector& waiting : state.pending)
    {
        if (waiting.entry == nullptr || waiting.output_index >= waiting.entry->outputs.size())
            continue;
        orvane_output& output = waiting.entry->outputs[waiting.output_index];
        std::map<int32_t, int32_t> key_of_preset;
        sg::primitive::pointer made = make_legacy_projector(output, waiting.presets, key_of_preset);
        if (!made)
        {
            log_stream::error() << "data : the older projector \"" << output.get_name()
                                << "\" could not become a scene projector";
            continue;
        }
        scene.add_primitive(made, false);
        const int32_t projector_id = made->id_;
        output.linked_output = projector_id;
        for (size_t j = 0; j < presets.size() && j < scene_presets.size(); ++j)
            for (const calibration_preset_data& data : presets[j].preset_list)
            {
                const auto named = servers.find(data.server_key);
                if (named == servers.end() || named->second.ip_id != waiting.entry->ip_id ||
                    data.projector_id != output.id)
                    continue;
                const auto key = key_of_preset.find(data.preset_id);
                if (key == key_of_preset.end())
                    continue;
                if (sg::sg_animation_key_data* record = scene_presets[j].find_key_data(projector_id))
                    record->primitive_animation_key_id = key->second;
                else
                    scene_presets[j].key_data_.emplace_back(projector_id, key->second, -1);
            }
    }
    state.pending.clear();
}

} // namespace krel
