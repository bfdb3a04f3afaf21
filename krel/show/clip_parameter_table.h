#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::show
{

// One animatable or exposable clip parameter: its name, id, range, default
// and how it is shown: (value + display offset) x display scale.
struct clip_parameter_descriptor
{
    std::string name;
    int64_t id = 19;
    double minimum = 0.0;
    double maximum = 0.0;
    double default_value = 0.0;
    double display_offset = 0.0;
    double display_scale = 1.0;

    double to_display(double value) const { return (value + display_offset) * display_scale; }
};

// The one process-wide list of clip parameters, in a fixed order, built on
// first use. Main thread only.
class clip_parameter_table
{
  public:
    static size_t size();
    // The descriptor at a position in table order.
    static const clip_parameter_descriptor& at(size_t index);
    // The descriptor with the id, or null (ids 19, 12, 13, 16, 17, 20 to 120
    // and 159 upwards have none).
    static const clip_parameter_descriptor* find(int64_t id);
    // The descriptor whose name equals the text exactly, or null.
    static const clip_parameter_descriptor* find_by_name(const std::string& name);

  private:
    static const std::vector<clip_parameter_descriptor>& table();
};

} // namespace krel::show
