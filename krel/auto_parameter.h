#pragma once

#include "krel/factory.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace krel
{

// One typed, named value that an object exposes to the user interface and to
// control inputs (the colour-correction values that clips animate, for one).
// Each kind answers its type name and the number of consecutive ids its
// widgets use, starting at the parameter's own id.
class auto_parameter : public factory<auto_parameter>
{
  public:
    virtual ~auto_parameter() = default;

    virtual const std::string& get_type_name() const = 0;
    virtual int32_t get_id_count() const { return 1; }

    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    // The parameter's name: the label of its panel and widgets.
    const std::string& get_name() const { return s_value_; }
    void set_name(std::string name) { s_value_ = std::move(name); }

    bool is_visible_ = true;
    bool is_enabled_ = true;
    bool is_expandable_ = false;
    bool auto_undo_redo_ = true;

  protected:
    auto_parameter() = default;
    auto_parameter(std::string name, int32_t id) : id_(id), s_value_(std::move(name)) {}

    int32_t id_ = -1;
    std::string s_value_;
};

class auto_parameter_bool : public auto_parameter
{
  public:
    auto_parameter_bool() = default;
    auto_parameter_bool(std::string name, int32_t id, bool value);

    const std::string& get_type_name() const override;

    bool value_ = false;
};

class auto_parameter_float : public auto_parameter
{
  public:
    auto_parameter_float() = default;
    // The default is the value.
    auto_parameter_float(std::string name, int32_t id, float value, float min, float max);

    const std::string& get_type_name() const override;

    float value_ = 0.0f;
    float default_value_ = 0.0f;
    float min_value_ = 0.0f;
    float max_value_ = 1.0f;
    int32_t precision_ = 2;
    int32_t edit_precision_ = -1;
};

// Two components (x, y), each with a label; covers its id and the next.
class auto_parameter_float2 : public auto_parameter
{
  public:
    auto_parameter_float2() = default;
    auto_parameter_float2(std::string name, int32_t id, float x, float y, float min_x, float min_y,
                          float max_x, float max_y, std::string x_label, std::string y_label);

    const std::string& get_type_name() const override;
    int32_t get_id_count() const override { return 2; }

    std::array<float, 2> value_{0.0f, 0.0f};
    std::array<float, 2> default_value_{0.0f, 0.0f};
    std::array<float, 2> min_value_{0.0f, 0.0f};
    std::array<float, 2> max_value_{1.0f, 1.0f};
    std::array<std::string, 2> labels_;
};

// Three components (x, y, z); covers its id and the next two.
class auto_parameter_float3 : public auto_parameter
{
  public:
    auto_parameter_float3() = default;
    auto_parameter_float3(std::string name, int32_t id, float x, float y, float z, float min_x, float min_y,
                          float min_z, float max_x, float max_y, float max_z, std::string x_label,
                          std::string y_label, std::string z_label);

    const std::string& get_type_name() const override;
    int32_t get_id_count() const override { return 3; }

    std::array<float, 3> value_{0.0f, 0.0f, 0.0f};
    std::array<float, 3> default_value_{0.0f, 0.0f, 0.0f};
    std::array<float, 3> min_value_{0.0f, 0.0f, 0.0f};
    std::array<float, 3> max_value_{1.0f, 1.0f, 1.0f};
    std::array<std::string, 3> labels_;
};

// A choice from a list of items; `value_` is the chosen item's value (-1 none).
class auto_parameter_selection : public auto_parameter
{
  public:
    struct item
    {
        int32_t value = 0;
        std::string name;
    };

    auto_parameter_selection() { is_expandable_ = true; }
    // The selected name is that of the last item whose value is `value`.
    auto_parameter_selection(std::string name, int32_t id, std::vector<item> items, int32_t value);

    const std::string& get_type_name() const override;

    int32_t value_ = -1;
    std::string selected_name_;
    std::vector<item> items_;
};

} // namespace krel
