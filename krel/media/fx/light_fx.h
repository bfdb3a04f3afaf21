#pragma once

#include "krel/noncopyable.h"
#include "krel/serializable.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::media::fx
{

// How a parameter is shown and edited; never written to XML.
enum fx_parameter_kind : int32_t
{
    fx_flag = 0,
    fx_choice = 1,
    fx_number = 2,
    fx_text = 3,
    fx_read_only_text = 4,
    fx_trigger = 5,
};

struct fx_choice_entry
{
    std::string label;
    int32_t value = 0;
};

// One parameter of an effect, addressed by a small id unique in the effect.
struct fx_parameter
{
    fx_parameter() = default;
    // Value and default both `value`; the text kinds start with their name as text.
    fx_parameter(std::string name, int32_t id, int32_t kind, double value, double min, double max);

    std::string name;
    std::string description;
    int32_t id = -1;
    int32_t kind = fx_number;
    double value = 0.0;
    std::string text_value;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    int32_t precision = 2;
    int32_t slider_mode = -1;
    std::vector<fx_choice_entry> choices;
};

// The base of every layer effect: a display name, a type name (the factory key
// and the effect's XML tag), its parameters in panel order and the number of
// input pictures it takes. Drawing comes with the effects themselves; here
// are the parameter operations and the effect's generic XML form.
class light_fx : public noncopyable, public serializable<light_fx>
{
  public:
    // The base id of an effect no user has placed yet.
    static constexpr int32_t unassigned_base_id = -999999999;

    light_fx(std::string name, std::string type_name, int32_t input_count);
    virtual ~light_fx() = default;

    virtual int32_t get_input_count() const { return input_count_; }
    virtual void set_base_id(int32_t base_id) { base_id_ = base_id; }
    virtual int32_t get_base_id() const { return base_id_; }

    virtual std::vector<fx_parameter>& get_parameters() { return parameters_; }
    virtual const std::vector<fx_parameter>& get_parameters() const { return parameters_; }
    // The first parameter with the id gets the value; with `notify` the
    // effect takes its parameters over (apply_parameters). Unknown ids change
    // nothing.
    virtual void set_value(int32_t id, double value, bool notify);
    virtual void set_text(int32_t id, const std::string& text, bool notify);
    // A copy of the parameter with the id; the empty record (id -1) when none.
    virtual fx_parameter get_parameter(int32_t id) const;
    // Effects copy parameter values into their working members here.
    virtual void apply_parameters() {}

    // The generic form: "<type_name>", per parameter "<parameter>" with "<id>"
    // and "<value>" (or "<s_value>" for the text kinds), "</type_name>".
    virtual void read(std::istream& is);
    virtual void write(std::ostream& os) const;

    const std::string& get_name() const { return name_; }
    const std::string& get_type_name() const { return type_name_; }
    int32_t get_category() const { return category_; }
    void set_category(int32_t category) { category_ = category; }

  protected:
    std::string name_;
    std::string type_name_;
    int32_t input_count_ = 0;
    std::vector<fx_parameter> parameters_;
    int32_t base_id_ = unassigned_base_id;
    int32_t category_ = 16;
};

} // namespace krel::media::fx
