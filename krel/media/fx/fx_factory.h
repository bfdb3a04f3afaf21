#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::show::type
{
class time_code_data;
}

namespace krel::media::fx
{

class light_fx;

// The process-wide registry of layer effects: each is made by its type name
// (the effect's XML tag). The effects register themselves when they exist;
// until then the registry holds what tests and later subsystems install.
class fx_factory : public singleton<fx_factory>
{
  public:
    using creator = std::function<std::unique_ptr<light_fx>()>;

    struct creator_entry
    {
        creator make;
        std::string display_name;
        int32_t category = 16;
    };

    // Registers (or replaces) the effect of a type name.
    void register_fx(const std::string& type_name, creator make, std::string display_name, int32_t category);
    void unregister_fx(const std::string& type_name);

    // A new effect of the type name with its category, or null: an unknown
    // name logs "Cannot create fx with name : <name>. It is not a valid fx
    // name." (WARNING, module "fx").
    std::unique_ptr<light_fx> create_fx(const std::string& type_name) const;
    bool is_registered(const std::string& type_name) const { return creators_.count(type_name) != 0; }
    std::string get_display_name(const std::string& type_name) const;

    // The show's time-code sources, published by the show data for the
    // time-code text effects (empty while no show exists).
    void set_time_code_data(std::shared_ptr<show::type::time_code_data> data)
    {
        time_code_data_ = std::move(data);
    }
    const std::shared_ptr<show::type::time_code_data>& get_time_code_data() const { return time_code_data_; }
    // The output and screen an effect draws for (-1: none).
    int32_t current_output_index = -1;
    int32_t current_screen_id = -1;

  private:
    friend class singleton<fx_factory>;
    fx_factory() = default;
    ~fx_factory() = default;

    std::map<std::string, creator_entry> creators_;
    std::shared_ptr<show::type::time_code_data> time_code_data_;
};

} // namespace krel::media::fx
