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

// The process-wide DMX engine. What is here so far is what the scene and the
// show ask of it: fixtures made from a profile name with their DMX breaks,
// pan and tilt, and the catalogue of control types by module.
// The universes, templates, outputs and presets come with the DMX engine
// itself.
class dmx_manager : public singleton<dmx_manager>
{
  public:
    // Universes held, each of 512 channels.
    static constexpr int32_t universe_count = 64000;
    static constexpr int32_t channels_per_universe = 512;

    // One DMX break of a fixture: where its controls start.
    struct dmx_break
    {
        int32_t universe = 0;
        int32_t channel = 0;
        std::string profile;
    };
    struct fixture
    {
        int32_t id = -1;
        std::string name;
        std::string profile;
        int32_t f_id = -1;
        double pan = 0.0;
        double tilt = 0.0;
        bool invert_pan = false;
        bool invert_tilt = false;
        // Break n at index n - 1.
        std::vector<dmx_break> breaks;
    };

    // The pan and tilt ranges of a fixture's control attributes: first range
    // lower and upper bound, then the second's. Every fixture answers 0,
    // 65535, 0, 65535 until fixture templates carry their ranges.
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
    // Fixture templates by type number (what the fixture window registers).
    void add_profile(int32_t type_number, const std::string& name);
    // The template name of a type number, or empty.
    std::string get_profile_name(int32_t type_number) const;
    // A new fixture of the named template ("ml_halid_fixture" anywhere in the
    // name: the built-in kind); -1 when no template has that name.
    int32_t add_fixture_from_profile(const std::string& profile, const std::string& name, bool save);
    // Nothing for an unknown id; a universe outside the held ones is refused
    // with "Invalid universe value: " (at most every 3 s).
    void set_break_universe(int32_t fixture_id, int32_t n, int32_t universe);
    void set_break_channel(int32_t fixture_id, int32_t n, int32_t channel);
    void set_fixture_f_id(int32_t fixture_id, int32_t f_id);
    void set_invert_pan_tilt(int32_t fixture_id, bool pan, bool tilt);
    // The template's controls as DMX break 2 of the fixture.
    void add_profile_break(int32_t fixture_id, const std::string& profile, int32_t universe, int32_t channel);
    // Clamped to the control's range; nothing for an unknown id.
    void set_fixture_pan(int32_t fixture_id, double value);
    void set_fixture_tilt(int32_t fixture_id, double value);
    // 0 for an unknown id.
    double get_fixture_pan(int32_t fixture_id) const;
    double get_fixture_tilt(int32_t fixture_id) const;
    // Stores the fixtures' state into the current preset (none is kept yet).
    void save_current_preset() {}

    // A copy of the fixture, or a record of id -1 for an unknown id.
    fixture get_fixture(int32_t fixture_id) const;
    // Forgets every fixture and template (a new show, and the tests).
    void clear();

  private:
    friend class singleton<dmx_manager>;
    dmx_manager() = default;
    fixture* find(int32_t fixture_id);
    dmx_break* break_of(int32_t fixture_id, int32_t n);

    mutable std::mutex mutex_;
    std::map<int32_t, std::string> modules_;
    // Module id -> index -> control type; order of addition kept apart.
    std::map<int32_t, std::map<int32_t, control_type>> control_type_collection_;
    std::map<int32_t, std::vector<int32_t>> addition_order_;
    std::map<int32_t, std::string> profiles_;
    std::map<int32_t, fixture> fixtures_;
    int32_t next_fixture_id_ = 1;
    int64_t last_universe_report_ms_ = -1000000;
};

} // namespace krel::io::dmx
