#pragma once

#include "krel/media/fx/light_fx.h"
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
namespace krel::sg
{
class scene_graph;
}

namespace krel::media::fx
{

// The process-wide registry of layer effects: every effect is made by its
// type name (the effect's XML tag), so that clips, stacks and saved shows
// name effects by a string. It also lists the names, display names and
// categories for the user interface, and hands every new effect the show's
// time-code sources.
//
// instance() is thread-safe; everything else runs on the main thread.
class fx_factory : public singleton<fx_factory>
{
  public:
    // Makes a new effect and gives it the category it is called with.
    using creator = std::function<std::unique_ptr<light_fx>(fx_category)>;

    struct fx_creator_entry
    {
        creator make;
        std::string display_name;
        fx_category category = light_fx::default_category;
    };

    // Registers the effects of this system in their order and, with a GL
    // context current, compiles the programs they draw with (once: programs
    // already loaded are kept). A second call replaces the entries with equal
    // ones.
    void register_effects();
    // Registers (or replaces) one effect type.
    void register_fx(const std::string& type_name, creator make, std::string display_name,
                     fx_category category);
    void unregister_fx(const std::string& type_name);
    bool is_registered(const std::string& type_name) const { return creators_.count(type_name) != 0; }

    // A new effect of the type name (exact match) with its data holders
    // allocated and the time-code sources handed over; not activated. An
    // unknown name logs "Cannot create fx with name : <name>. It is not a
    // valid fx name." (WARNING, module "fx") and gives null.
    std::unique_ptr<light_fx> create_fx(const std::string& type_name) const;

    // The registered type names, in natural order when the process-wide
    // natural sort order is on, else compared without case.
    std::vector<std::string> get_effect_names() const;
    // Type names by category, each list in byte order.
    std::map<int32_t, std::vector<std::string>> get_names_by_category() const;
    // The display name of a type name; empty when it is not registered.
    std::string get_display_name(const std::string& type_name) const;
    static std::string get_category_label(fx_category category);

    // Frees the programs the registration compiled (with a context of their
    // share group current): the shutdown, and tests that end their context.
    static void release_programs();

    // The show's time-code sources, published when the show builds its
    // settings; empty until then.
    void set_time_code_data(std::shared_ptr<show::type::time_code_data> data)
    {
        time_code_data_ = std::move(data);
    }
    const std::shared_ptr<show::type::time_code_data>& get_time_code_data() const { return time_code_data_; }
    // The scene the scene-render effect draws; set when the model is built.
    void set_scene_graph(sg::scene_graph* scene) { scene_graph_ = scene; }
    sg::scene_graph* get_scene_graph() const { return scene_graph_; }

    // The output and screen an effect draws for (-1: none).
    int32_t current_output_index = -1;
    int32_t current_screen_id = -1;

  private:
    friend class singleton<fx_factory>;
    fx_factory() = default;
    ~fx_factory() = default;

    std::map<std::string, fx_creator_entry> creators_;
    std::shared_ptr<show::type::time_code_data> time_code_data_;
    sg::scene_graph* scene_graph_ = nullptr;
};

} // namespace krel::media::fx
