#include "krel/media/fx/light_fx.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_numbers.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/string_utils.h"
#include "krel/xml_utils.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>

namespace krel::media::fx
{

namespace
{

constexpr int32_t toggle_show_profilers = 52;

std::mutex& initialised_effects_mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

fx_parameter::fx_parameter(std::string parameter_name, int32_t parameter_id, fx_parameter_kind parameter_kind,
                           double parameter_value, double minimum, double maximum,
                           double default_parameter_value, std::string parameter_description,
                           int32_t parameter_precision, int32_t parameter_slider_mode)
    : name(std::move(parameter_name)), description(std::move(parameter_description)), id(parameter_id),
      kind(parameter_kind), value(parameter_value), min(minimum), max(maximum),
      default_value(default_parameter_value), precision(parameter_precision),
      slider_mode(parameter_slider_mode)
{
    if (is_text_kind())
        text_value = name;
}

fx_parameter::fx_parameter(std::string parameter_name, int32_t parameter_id, fx_parameter_kind parameter_kind,
                           double parameter_value, double minimum, double maximum,
                           double default_parameter_value, std::string parameter_description)
    : fx_parameter(std::move(parameter_name), parameter_id, parameter_kind, parameter_value, minimum, maximum,
                   default_parameter_value, std::move(parameter_description), 2, -1)
{
}

fx_parameter::fx_parameter(std::string parameter_name, int32_t parameter_id, fx_parameter_kind parameter_kind,
                           bool parameter_value, double minimum, double maximum, bool default_parameter_value,
                           std::string parameter_description)
    : fx_parameter(std::move(parameter_name), parameter_id, parameter_kind, parameter_value ? 1.0 : 0.0,
                   minimum, maximum, default_parameter_value ? 1.0 : 0.0, std::move(parameter_description), 2,
                   -1)
{
}

fx_parameter::fx_parameter(std::string parameter_name, std::string parameter_description,
                           int32_t parameter_id, bool flag)
    : fx_parameter(std::move(parameter_name), parameter_id, fx_parameter_kind::flag, flag, 0.0, 1.0, flag,
                   std::move(parameter_description))
{
}

void add_choice(fx_parameter& parameter, const fx_choice& choice)
{
    parameter.min = std::min(parameter.min, double(choice.value));
    parameter.max = std::max(parameter.max, double(choice.value));
    parameter.choices.push_back(choice);
}

light_fx::light_fx(std::string name, std::string type_name, int32_t input_count)
    : name_(std::move(name)), type_name_(std::move(type_name)), input_count_(input_count)
{
}

light_fx::~light_fx()
{
    release_data();
    std::vector<light_fx*>& list = initialised_effects();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<light_fx*>& light_fx::initialised_effects()
{
    // Made under its own lock on first use; then used on the main thread only.
    static std::vector<light_fx*>* list = nullptr;
    std::lock_guard<std::mutex> lock(initialised_effects_mutex());
    if (list == nullptr)
        list = new std::vector<light_fx*>();
    return *list;
}

std::vector<light_fx*> light_fx::filter_by_type(const std::vector<light_fx*>& effects,
                                                const std::string& type_name)
{
    if (type_name.empty())
        return effects;
    std::vector<light_fx*> found;
    for (light_fx* effect : effects)
        if (effect != nullptr && effect->type_name_ == type_name)
            found.push_back(effect);
    return found;
}

std::vector<fx_data*> light_fx::get_inputs() const
{
    std::vector<fx_data*> inputs;
    for (const std::unique_ptr<fx_data>& data : input_data_)
        inputs.push_back(data.get());
    return inputs;
}

void light_fx::allocate_data()
{
    release_data();
    for (int32_t i = 0; i < input_count_; ++i)
        input_data_.push_back(std::make_unique<fx_data_texture>());
    output_data_ = std::make_unique<fx_data_texture>();
}

void light_fx::release_data()
{
    input_data_.clear();
    output_data_.reset();
}

void light_fx::process_identity(int32_t width, int32_t height)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    process(width, height);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void light_fx::activate()
{
    if (initialised_)
        return;
    init();
    std::vector<light_fx*>& list = initialised_effects();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
    initialised_ = true;
}

void light_fx::deactivate()
{
    if (!initialised_)
        return;
    release();
    input_textures_.clear();
    std::vector<light_fx*>& list = initialised_effects();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    initialised_ = false;
}

void light_fx::run(int32_t width, int32_t height)
{
    monitoring::profiler_repository* profiler = monitoring::profiler_repository::instance();
    const bool profiled =
        config_singleton::instance()->get_toggle(toggle_show_profilers) && profiler->is_enabled();
    if (profiled)
        profiler->start_profiler(name_);
    gl::push_debug_group(name_);
    activate();
    process(width, height);
    post_process();
    gl::pop_debug_group();
    if (profiled)
        profiler->stop_profiler(name_);
}

void light_fx::set_input_texture(int32_t index, const gl::texture& texture)
{
    if (index < 0)
    {
        log_stream::error("fx") << name_ << " : input " << index << " refused.";
        return;
    }
    // Each new slot gets a picture of its own: copies would share one.
    while (size_t(index) >= input_textures_.size())
        input_textures_.emplace_back(true);
    input_textures_[size_t(index)] = texture;
}

fx_parameter* light_fx::find_parameter(int32_t id)
{
    for (fx_parameter& parameter : parameters_)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

const fx_parameter* light_fx::find_parameter(int32_t id) const
{
    for (const fx_parameter& parameter : parameters_)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

bool light_fx::handle_event(kglui::event& event, std::vector<fx_parameter*>& changed)
{
    const int64_t relative = int64_t(event.id) - int64_t(base_id_);
    fx_parameter* parameter = nullptr;
    for (fx_parameter& candidate : parameters_)
        if (candidate.id == relative && int32_t(candidate.kind) >= 0 && int32_t(candidate.kind) <= 5)
        {
            parameter = &candidate;
            break;
        }
    if (parameter == nullptr)
        return false;
    const bool query = event.type == query_event_type;
    switch (parameter->kind)
    {
    case fx_parameter_kind::flag:
        if (query)
            event.b = parameter->value > 0.0;
        else
            parameter->value = event.b ? 1.0 : 0.0;
        break;
    case fx_parameter_kind::choice:
        if (query)
            event.i = int32_t(parameter->value);
        else
            parameter->value = double(event.i);
        break;
    case fx_parameter_kind::number:
        if (query)
            event.d = parameter->value;
        else if (std::isfinite(event.d))
            parameter->value = event.d;
        else
        {
            // A remote client or a peer sent something that is no number.
            log_stream::warning("fx") << name_ << " : parameter " << parameter->id
                                      << " keeps its value; the event carries no finite number.";
            return false;
        }
        break;
    case fx_parameter_kind::text:
    case fx_parameter_kind::read_only_text:
        if (query)
            event.s = parameter->text_value;
        else
            parameter->text_value = event.s;
        break;
    case fx_parameter_kind::trigger:
        if (query)
            event.d = 0.0;
        else
            on_trigger(int32_t(relative));
        break;
    }
    changed.push_back(parameter);
    apply_parameters();
    return true;
}

void light_fx::set_value(int32_t id, double value, bool notify)
{
    if (!std::isfinite(value))
        return;
    if (fx_parameter* parameter = find_parameter(id))
    {
        parameter->value = value;
        if (notify)
            apply_parameters();
    }
}

void light_fx::set_text(int32_t id, const std::string& text, bool notify)
{
    for (fx_parameter& parameter : parameters_)
        if (parameter.id == id && parameter.is_text_kind())
        {
            parameter.text_value = text;
            if (notify)
                apply_parameters();
            return;
        }
}

fx_parameter light_fx::get_parameter(int32_t id) const
{
    const fx_parameter* parameter = find_parameter(id);
    return parameter != nullptr ? *parameter : fx_parameter();
}

void light_fx::set_parameter(int32_t id, const fx_parameter& record)
{
    fx_parameter* parameter = find_parameter(id);
    if (parameter == nullptr)
        return;
    *parameter = record;
    parameter->id = id;
    parameter_changed_.emit(id);
}

void light_fx::write(std::ostream& os) const
{
    xml_writer writer(os);
    os << '<' << type_name_ << ">\n";
    for (const fx_parameter& parameter : parameters_)
    {
        os << "<parameter>\n";
        writer.write_tag("id", parameter.id);
        if (parameter.is_text_kind())
            writer.write_text_tag("s_value", parameter.text_value);
        else
            writer.write_tag("value", parameter.value);
        os << "</parameter>\n";
    }
    os << "</" << type_name_ << ">\n";
}

void light_fx::read(std::istream& is)
{
    struct read_parameter
    {
        int32_t id = -1;
        bool has_value = false;
        std::string value;
        std::string text;
    };
    std::map<int32_t, read_parameter> read_values;
    xml_reader reader(is);
    reader.read_element(type_name_,
                        [&]
                        {
                            reader.add_handler("parameter",
                                               [&]
                                               {
                                                   read_parameter record;
                                                   reader.add_checked_int_handler("id", record.id);
                                                   reader.add_handler("value",
                                                                      [&]
                                                                      {
                                                                          record.has_value = true;
                                                                          reader.read_text(record.value);
                                                                      });
                                                   reader.add_value_handler("s_value", record.text);
                                                   reader.read_pending();
                                                   read_values[record.id] = record;
                                               });
                        });
    for (fx_parameter& parameter : parameters_)
    {
        const auto found = read_values.find(parameter.id);
        if (found == read_values.end())
            continue;
        const read_parameter& record = found->second;
        double value = 0.0;
        if (!record.has_value)
            parameter.value = 0.0;
        else if (parse_finite_number(record.value, value))
            parameter.value = value;
        else
            log_stream::warning("fx")
                << type_name_ << " : parameter " << parameter.id << " keeps its value; the file gives \""
                << string_utils::trim(record.value) << "\", which is no finite number.";
        parameter.text_value = record.text;
    }
}

std::ostream& operator<<(std::ostream& os, const light_fx* effect)
{
    if (effect != nullptr)
        effect->write(os);
    return os;
}

std::istream& operator>>(std::istream& is, light_fx* effect)
{
    if (effect != nullptr)
        effect->read(is);
    return is;
}

} // namespace krel::media::fx
