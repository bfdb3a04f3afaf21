#pragma once

#include "krel/singleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace krel::io::dmx
{

// How a control type's value sits in its fixture channels.
struct value_format
{
    int32_t first_channel = 0;
    int32_t next_channel = 1;
    int32_t channel_count = 1;
    double default_value = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    int32_t flags = 0;
};

// Something a fixture channel can be bound to, within a module.
struct control_type
{
    std::string name;
    value_format format;
    int32_t module_id = 0;
    int32_t index = 0;
    std::string category;
};

// The id of a module name: a one-at-a-time hash of its bytes.
int32_t module_id_of(const std::string& name);

// The process-wide DMX engine. Only the fixture queries the scene asks for
// are here so far; the universes, fixtures and their outputs come with the
// DMX engine itself.
class dmx_manager : public singleton<dmx_manager>
{
  public:
    // The pan and tilt ranges of a fixture's control attributes: first range
    // lower and upper bound, then the second's. A fixture that does not exist
    // (every fixture, until fixtures can be patched) answers 0, 65535, 0,
    // 65535.
    std::array<double, 4> get_fixture_pan_tilt_range(int32_t fixture_id) const;

    // The control-type catalogue. Registering a name gives its id (the same
    // name always the same id).
    int32_t register_module(const std::string& name);
    std::string get_module_name(int32_t module_id) const;
    // Refused (reported) when the module already holds the index; the first
    // one stays.
    bool add_control_type(const control_type& type);
    bool has_control_type(int32_t module_id, int32_t index) const;
    // The module's control types in the order they were added.
    std::vector<control_type> get_control_types(int32_t module_id) const;

  private:
    friend class singleton<dmx_manager>;
    dmx_manager() = default;

    mutable std::mutex mutex_;
    std::map<int32_t, std::string> modules_;
    // Module id -> index -> control type; order of addition kept apart.
    std::map<int32_t, std::map<int32_t, control_type>> control_type_collection_;
    std::map<int32_t, std::vector<int32_t>> addition_order_;
};

} // namespace krel::io::dmx
