#include "krel/media/fx/light_fx.h"

#include "krel/xml_utils.h"

#include <istream>
#include <map>
#include <ostream>

namespace krel::media::fx
{

fx_parameter::fx_parameter(std::string parameter_name, int32_t parameter_id, int32_t parameter_kind,
                           double parameter_value, double minimum, double maximum)
    : name(std::move(parameter_name)), id(parameter_id), kind(parameter_kind), value(parameter_value),
      min(minimum), max(maximum), default_value(parameter_value)
{
    if (kind == fx_text || kind == fx_read_only_text)
        text_value = name;
}

light_fx::light_fx(std::string name, std::string type_name, int32_t input_count)
    : name_(std::move(name)), type_name_(std::move(type_name)), input_count_(input_count)
{
}

void light_fx::set_value(int32_t id, double value, bool notify)
{
    for (fx_parameter& parameter : parameters_)
        if (parameter.id == id)
        {
            parameter.value = value;
            if (notify)
                apply_parameters();
            return;
        }
}

void light_fx::set_text(int32_t id, const std::string& text, bool notify)
{
    for (fx_parameter& parameter : parameters_)
        if (parameter.id == id && (parameter.kind == fx_text || parameter.kind == fx_read_only_text))
        {
            parameter.text_value = text;
            if (notify)
                apply_parameters();
            return;
        }
}

fx_parameter light_fx::get_parameter(int32_t id) const
{
    for (const fx_parameter& parameter : parameters_)
        if (parameter.id == id)
            return parameter;
    return fx_parameter();
}

void light_fx::write(std::ostream& os) const
{
    xml_writer writer(os);
    os << '<' << type_name_ << ">\n";
    for (const fx_parameter& parameter : parameters_)
    {
        os << "<parameter>\n";
        writer.write_tag("id", parameter.id);
        if (parameter.kind == fx_text || parameter.kind == fx_read_only_text)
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
        double value = 0.0;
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
                                                   reader.add_double_handler("value", record.value);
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
        parameter.value = found->second.value;
        parameter.text_value = found->second.text;
    }
}

} // namespace krel::media::fx
