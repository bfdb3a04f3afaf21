// The "Time Code" panel: the list of sources, the selected source's
// settings, and the preview of its reading.
#include "krel/audio/audio_device_manager.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/widget_gl.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/time.h"

#include <GL/glew.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace krel::show
{

namespace
{

// Item ids, relative to the panel's base id.
enum panel_item : int32_t
{
    window_item = 70,
    preview_item = 71,
    linear_item = 72,
    midi_item = 73,
    linear_group_item = 74,
    device_item = 75,
    os_clock_item = 76,
    rate_item = 78,
    midi_group_item = 79,
    midi_device_item = 80,
    channel_item = 83,
    samples_item = 84,
    title_item = 85,
    enable_item = 86,
    add_item = 87,
    list_item = 88,
    fps_item = 89,
    offset_add_item = 90,
    offset_subtract_item = 91,
    offset_item = 92,
    toggle_view_item = 93,
    level_item = 94,
};

constexpr int32_t vertical_layout = 0;
constexpr int32_t row_layout = 1;
constexpr int32_t window_size = 400;
constexpr int32_t list_removed = 0;
constexpr int32_t list_renamed = 7;
constexpr int32_t list_selected = 13;
constexpr int32_t min_samples = 32;
constexpr int32_t max_samples = 48000;
constexpr double loud_level = 0.8;
constexpr int64_t read_recently_ms = 200;

struct rate_entry
{
    int32_t rate;
    const char* label;
};
constexpr rate_entry rate_labels[] = {{23976, "23.976"}, {24000, "24"},    {25000, "25"},
                                      {29970, "29.97"},  {30000, "30"},    {50000, "50"},
                                      {59940, "59.94"},  {60000, "60"},    {120000, "120"}};
// The FPS combo offers all but the last.
constexpr size_t fps_choices = 8;

kglui::kglui_interface* ui()
{
    return kglui::kglui_interface::instance();
}

kglui::widget* make_row(kglui::widget* parent, int32_t id = kglui::invalid_id, const std::string& name = "")
{
    auto* row = new kglui::widget(name, id, true, false, true, {0, 0});
    row->layout_mode_ = row_layout;
    parent->add_item(row);
    return row;
}

kglui::toggle* make_toggle(kglui::widget* parent, const std::string& name, int32_t id,
                           const std::string& tip = "")
{
    auto* made = new kglui::toggle(name, id, false);
    if (!tip.empty())
        made->set_tooltip(tip);
    parent->add_item(made);
    return made;
}

void add_caption(kglui::widget* parent, const std::string& text)
{
    parent->add_item(new kglui::label(text, kglui::invalid_id));
}

kglui::key_entry panel_key(int32_t key, bool ctrl, int32_t event_id, const char* name)
{
    kglui::key_entry entry;
    entry.key = key;
    entry.ctrl = ctrl;
    entry.event_id = event_id;
    entry.action_mask = 2;
    entry.name = name;
    entry.category = "Time Code";
    return entry;
}

template <typename T> T* item_of(kglui::widget* window, int32_t id, int32_t type)
{
    return window != nullptr ? dynamic_cast<T*>(window->find_item(id, type)) : nullptr;
}

// The event's number: its double, integer or flag, whichever it carries;
// false for a double that is not finite.
bool value_of(const kglui::event& e, double& out)
{
    switch (e.v_type)
    {
    case kglui::value_double:
        out = e.d;
        return std::isfinite(e.d);
    case kglui::value_bool:
        out = e.b ? 1.0 : 0.0;
        return true;
    default:
        out = e.i;
        return true;
    }
}

int32_t to_int(double value)
{
    return int32_t(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

std::string time_text(int64_t ms)
{
    timing::time t;
    t.set_milliseconds(ms);
    return t.to_timecode_string(int32_t(timing::time::get_default_frame_rate()));
}

// Every item under the container carries the selected source's id as its
// string id, so that each of its events names the source.
void set_string_ids(kglui::container* holder, const std::string& text)
{
    for (kglui::item* it : holder->get_items())
    {
        if (it == nullptr)
            continue;
        it->set_string_id(text);
        if (auto* inner = dynamic_cast<kglui::container*>(it);
            inner != nullptr && it->get_type() != kglui::item_type::list)
            set_string_ids(inner, text);
    }
}

void fill_combo(kglui::combo* box, const std::vector<kglui::combo::entry>& entries, int32_t selected_id)
{
    if (box == nullptr)
        return;
    bool same = box->size() == int32_t(entries.size());
    for (int32_t k = 0; same && k < box->size(); ++k)
        same = box->get_entry(k)->id == entries[size_t(k)].id && box->get_entry(k)->name == entries[size_t(k)].name;
    if (!same)
    {
        box->clear();
        for (const auto& entry : entries)
            box->add_entry(entry);
    }
    if (!box->select_by_id(selected_id))
        box->set_selected_index(-1);
}

} // namespace

std::string time_code_interface::frame_rate_label(int32_t rate)
{
    for (const rate_entry& entry : rate_labels)
        if (entry.rate == rate)
            return entry.label;
    return "Invalid";
}

type::time_code_parameters* time_code_interface::selected_record()
{
    const auto data = get_time_code_data();
    return data ? data->find_parameter(selected_id_) : nullptr;
}

void time_code_interface::create_panel(int32_t base_id)
{
    if (window_ != nullptr)
        return;
    base_id_ = base_id;
    const auto id = [base_id](int32_t offset) { return base_id + offset; };

    window_ = new kglui::widget("Time Code", id(window_item), false, true, false, {100, 100});
    window_->layout_mode_ = vertical_layout;
    window_->set_size(window_size, window_size);

    auto* preview = new kglui::widget_gl("Preview", id(preview_item), true, false, true, {0, 0});
    preview->margin_ = 0;
    preview->set_size(preview_width, preview_height);
    window_->add_item(preview);

    auto* add = new kglui::button("Add Time Code Parameters", id(add_item));
    window_->add_item(add);
    auto* sources =
        new kglui::list("Time Code Parameters", id(list_item), true, false, true, {0, 0});
    sources->set_size(window_size - 20, 80);
    sources->set_editable(true);
    window_->add_item(sources);

    auto* title = new kglui::label("Parameters", id(title_item));
    window_->add_item(title);
    make_toggle(window_, "Enable", id(enable_item));
    auto* fps = new kglui::combo("FPS", id(fps_item));
    for (size_t k = 0; k < fps_choices; ++k)
        fps->add_entry({rate_labels[k].label, rate_labels[k].rate});
    fps->select_by_id(29970);
    window_->add_item(fps);

    kglui::widget* offset_row = make_row(window_);
    add_caption(offset_row, "Offset : ");
    make_toggle(offset_row, "+", id(offset_add_item));
    make_toggle(offset_row, "-", id(offset_subtract_item));
    auto* offset = new kglui::label("00:00:00:00", id(offset_item));
    offset_row->add_item(offset);

    kglui::widget* mode_row = make_row(window_);
    make_toggle(mode_row, "Linear", id(linear_item), "Decode time code coming from an analog audio source");
    make_toggle(mode_row, "Midi", id(midi_item), "Obtain time code from a capable MIDI device");
    make_toggle(mode_row, "OS Clock", id(os_clock_item), "Derive time code from the system clock");

    auto* linear = new kglui::widget("Linear Time Code Params", id(linear_group_item), true, true, true, {0, 0});
    linear->layout_mode_ = vertical_layout;
    window_->add_item(linear);
    kglui::widget* device_row = make_row(linear);
    add_caption(device_row, "Audio Device :");
    device_row->add_item(new kglui::combo("Audio Devices", id(device_item)));
    kglui::widget* channel_row = make_row(linear);
    add_caption(channel_row, "Audio Channel :");
    channel_row->add_item(new kglui::combo("Channels", id(channel_item)));
    linear->add_item(new kglui::slider("Samples", id(samples_item), 4096, min_samples, max_samples));
    kglui::widget* rate_row = make_row(linear);
    add_caption(rate_row, "Frequency (average) :");
    rate_row->add_item(new kglui::label("0", id(rate_item)));
    auto* level = new kglui::slider("", id(level_item), 0.0, 0.0, 1.0);
    level->set_enabled(false);
    linear->add_item(level);

    auto* midi = new kglui::widget("Midi Time Code Params", id(midi_group_item), true, true, true, {0, 0});
    midi->layout_mode_ = vertical_layout;
    window_->add_item(midi);
    kglui::widget* midi_row = make_row(midi);
    add_caption(midi_row, "Midi Device :");
    midi_row->add_item(new kglui::combo("Midi Devices", id(midi_device_item)));

    ui()->add_top_container(window_);
    for (const kglui::key_entry& key : {panel_key(187, true, id(add_item), "Create a New Time Code"),
                                        panel_key(107, true, id(add_item), "Create a New Time Code"),
                                        panel_key(86, false, id(toggle_view_item), "Toggle View")})
        ui()->add_global_key(id(window_item), key);
}

void time_code_interface::select_list_entry(int32_t id)
{
    auto* sources = item_of<kglui::list>(window_, base_id_ + list_item, kglui::item_type::list);
    if (sources == nullptr)
        return;
    sources->clear_selection();
    sources->select_by_custom_id(id);
    if (const kglui::list_item* chosen = sources->find_item_by_custom_id(id))
        sources->current_index_ = chosen->row_index_;
}

void time_code_interface::kglui_callback(const kglui::event& e)
{
    if (base_id_ == -999999999 || window_ == nullptr)
        return;
    const int32_t offset = e.id - base_id_;
    const auto data = get_time_code_data();
    if (!data)
        return;
    std::lock_guard lock(data->get_mutex());
    switch (offset)
    {
    case add_item:
        if (type::time_code_parameters* made = add_time_code_parameters())
        {
            update_panel();
            // The one who pressed the button goes on with the new source.
            if (!e.ne)
                select_list_entry(made->id);
        }
        break;
    case toggle_view_item:
    {
        view_ = view_ == 0 ? 1 : 0;
        for (kglui::item* it : window_->get_items())
            if (it->get_id() != base_id_ + preview_item)
                it->set_visible(view_ == 0);
        window_->set_size(window_size, view_ == 0 ? window_size : preview_height + 30);
        break;
    }
    case list_item:
        if (e.et == list_removed)
        {
            remove_time_code_parameters(e.c_id);
            if (data->size() == 0)
                add_time_code_parameters();
        }
        else if (e.et == list_selected)
        {
            if (data->find_parameter(e.c_id))
                selected_id_ = e.c_id;
        }
        else if (e.et == list_renamed)
        {
            if (type::time_code_parameters* record = data->find_parameter(e.c_id))
                record->name = e.s;
        }
        break;
    default:
    {
        int32_t source = -1;
        const std::string& text = e.s_id;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), source);
        type::time_code_parameters* record =
            error == std::errc() && end == text.data() + text.size() ? data->find_parameter(source) : nullptr;
        if (record == nullptr)
            return;
        double value = 0.0;
        const bool has_value = value_of(e, value);
        switch (offset)
        {
        case linear_item:
            record->mode = mode_linear;
            break;
        case midi_item:
            record->mode = mode_midi;
            break;
        case os_clock_item:
            record->mode = mode_os_clock;
            break;
        case device_item:
            if (has_value)
                record->device = std::max(-1, to_int(value));
            break;
        case midi_device_item:
            if (has_value)
                record->midi = std::max(-1, to_int(value));
            break;
        case channel_item:
            if (has_value)
                record->channel = std::max(0, to_int(value));
            break;
        case samples_item:
            if (has_value)
                record->samples = std::clamp(to_int(value), min_samples, max_samples);
            break;
        case enable_item:
            if (has_value)
                record->enable = value != 0.0;
            break;
        case fps_item:
            // Only a rate of the table: another would divide the readings
            // by a rate that means nothing.
            if (has_value && frame_rate_label(to_int(value)) != "Invalid")
                record->fps = to_int(value);
            break;
        case offset_add_item:
            record->offset_op = 0;
            break;
        case offset_subtract_item:
            record->offset_op = 1;
            break;
        case offset_item:
        {
            timing::time typed;
            typed.set_milliseconds(record->offset);
            if (!kglui::parse_time_text(e.s, typed))
                return;
            record->offset = typed.get_milliseconds();
            break;
        }
        default:
            return;
        }
        break;
    }
    }
    update_panel();
}

void time_code_interface::update_panel()
{
    if (window_ == nullptr || !window_->is_visible())
        return;
    const auto data = get_time_code_data();
    if (!data)
        return;
    std::lock_guard lock(data->get_mutex());
    if (data->size() == 0)
        add_time_code_parameters();
    if (!data->find_parameter(selected_id_) && !data->get_parameters().empty())
        selected_id_ = data->get_parameters().begin()->first;
    type::time_code_parameters* record = selected_record();
    const auto id = [this](int32_t offset) { return base_id_ + offset; };

    auto* sources = item_of<kglui::list>(window_, id(list_item), kglui::item_type::list);
    if (sources != nullptr)
    {
        const auto& records = data->get_parameters();
        std::vector<kglui::list_item*> rows = sources->get_list_items();
        if (rows.size() != records.size())
        {
            sources->clear();
            for (const auto& [source_id, source] : records)
                sources->add_item(new kglui::list_item(source->name, source_id));
        }
        else
        {
            size_t k = 0;
            for (const auto& [source_id, source] : records)
            {
                rows[k]->custom_id_ = source_id;
                if (rows[k]->get_label() != source->name)
                    rows[k]->set_label(source->name);
                ++k;
            }
        }
        if (record != nullptr)
            select_list_entry(record->id);
    }

    set_string_ids(window_, record != nullptr ? std::to_string(record->id) : std::string());
    if (auto* title = item_of<kglui::label>(window_, id(title_item), kglui::item_type::label))
        title->set_text(record != nullptr ? record->name : "Parameters");
    if (record == nullptr)
        return;

    const auto set_toggle = [this](int32_t item, bool on)
    {
        if (auto* t = item_of<kglui::toggle>(window_, base_id_ + item, kglui::item_type::toggle))
            t->value_ = on;
    };
    set_toggle(enable_item, record->enable);
    set_toggle(offset_add_item, record->offset_op == 0);
    set_toggle(offset_subtract_item, record->offset_op != 0);
    set_toggle(linear_item, record->mode == mode_linear);
    set_toggle(midi_item, record->mode == mode_midi);
    set_toggle(os_clock_item, record->mode == mode_os_clock);
    if (auto* fps = item_of<kglui::combo>(window_, id(fps_item), kglui::item_type::combo))
        if (!fps->select_by_id(record->fps))
            fps->set_selected_index(-1);
    if (auto* offset = item_of<kglui::label>(window_, id(offset_item), kglui::item_type::label))
        offset->set_text(time_text(record->offset));

    if (auto* linear = item_of<kglui::widget>(window_, id(linear_group_item), kglui::item_type::widget))
        linear->set_enabled(record->mode == mode_linear);
    const std::vector<audio::audio_device_info> devices = audio::audio_device_manager::instance()->get_devices();
    std::vector<kglui::combo::entry> device_entries;
    for (size_t k = 0; k < devices.size(); ++k)
    {
        std::string name = std::to_string(k + 1) + "- " + devices[k].name;
        if (devices[k].second_name != "Master Volume")
            name += " - " + devices[k].second_name;
        device_entries.push_back({name, int32_t(k)});
    }
    fill_combo(item_of<kglui::combo>(window_, id(device_item), kglui::item_type::combo), device_entries,
               record->device);
    std::vector<kglui::combo::entry> channel_entries;
    if (record->device >= 0 && size_t(record->device) < devices.size())
        for (uint32_t k = 0; k < devices[size_t(record->device)].input_channels; ++k)
            channel_entries.push_back({"Channel " + std::to_string(k + 1), int32_t(k)});
    fill_combo(item_of<kglui::combo>(window_, id(channel_item), kglui::item_type::combo), channel_entries,
               record->channel);
    if (auto* samples = item_of<kglui::slider>(window_, id(samples_item), kglui::item_type::slider))
    {
        samples->value_ = record->samples;
        samples->update_value_text();
    }
    if (auto* rate = item_of<kglui::label>(window_, id(rate_item), kglui::item_type::label))
    {
        std::ostringstream text;
        text << record->rate;
        rate->set_text(text.str());
    }
    if (auto* level = item_of<kglui::slider>(window_, id(level_item), kglui::item_type::slider))
    {
        level->value_ = std::clamp(record->level, 0.0, 1.0);
        level->update_value_text();
        const double threshold = owner_ != nullptr ? owner_->time_code_sync_min_audio_level : 0.0;
        kglui::color shade{0.2, 1.0, 0.2, 1.0};
        std::string tip;
        if (record->level <= threshold)
        {
            tip = "LTC audio level too low / below threshold";
            shade = {1.0, 0.0, 0.0, 1.0};
        }
        else if (record->level > loud_level)
        {
            tip = "LTC audio level too loud";
            shade = {1.0, 0.5, 0.2, 1.0};
        }
        level->set_tooltip(tip);
        level->set_colors(shade, shade);
    }

    if (auto* midi = item_of<kglui::widget>(window_, id(midi_group_item), kglui::item_type::widget))
        midi->set_enabled(record->mode == mode_midi);
    std::vector<kglui::combo::entry> midi_entries;
    const std::vector<std::string> inputs = inputs_.midi_inputs ? inputs_.midi_inputs() : std::vector<std::string>{};
    for (size_t k = 0; k < inputs.size(); ++k)
        midi_entries.push_back({std::to_string(k + 1) + "- " + inputs[k], int32_t(k)});
    fill_combo(item_of<kglui::combo>(window_, id(midi_device_item), kglui::item_type::combo), midi_entries,
               record->midi);
}

void time_code_interface::draw_preview()
{
    std::string text = "00:00:00:00";
    gl::GFX::colour shade{1.0, 1.0, 1.0, 1.0};
    if (const auto data = get_time_code_data())
    {
        std::lock_guard lock(data->get_mutex());
        if (type::time_code_parameters* record = selected_record())
        {
            timing::time shown;
            shown.set_frame_rate(record->fps);
            shown.set_timecode_number(get_timecode_number(*record, record->fps, false));
            text = shown.to_timecode_string(record->fps);
            if (!record->active || !record->enable)
                shade = {0.5, 0.5, 0.5, 0.5};
            else if (timing::get_time_ms() - record->last_read_ms <= read_recently_ms)
                shade = {1.0, 0.0, 0.0, 1.0};
        }
    }

    if (!preview_)
    {
        preview_ = std::make_unique<gl::texture_rectangle>(true);
        preview_target_ = std::make_unique<gl::framebuffer>();
    }
    preview_->ensure_size(preview_width, preview_height, GL_RGB8);
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blending = glIsEnabled(GL_BLEND);
    GLint blend_source = 0;
    GLint blend_destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_source);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_destination);

    preview_target_->bind();
    preview_target_->attach_texture(*preview_, 0, 0);
    preview_target_->push_viewport(0, 0, preview_width, preview_height);
    gl::GFX* gfx = gl::GFX::instance();
    gfx->push_ortho(0.0, double(preview_width), double(preview_height), 0.0, -1.0, 1.0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    font_description font;
    font.name = "trebuc";
    font.size = 48;
    font_manager* fonts = font_manager::instance();
    const int32_t width = fonts->get_text_width(text, font);
    gfx->set_color_rgba(shade);
    fonts->draw_text(text, float(preview_width - width) / 2.0f, float(preview_height), font, 6);
    gfx->pop_projection();
    gfx->pop_modelview();
    preview_target_->pop_viewport();
    preview_target_->unbind();

    blending ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    depth_test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glBlendFunc(GLenum(blend_source), GLenum(blend_destination));

    if (auto* image = item_of<kglui::widget_gl>(window_, base_id_ + preview_item, kglui::item_type::widget_gl))
        *image->picture_ = *preview_;
}

} // namespace krel::show
