#pragma once

#include "krel/show/scene_queries.h"

#include <map>
#include <set>

namespace krel::sg
{

class scene_graph;

// The scene graph as the show sees it: its primitives are the screens the
// sequences render canvases for, and each rendered canvas becomes the
// texture of its object, which the projectors then project. The filter
// match of the show's screen search is kept here, by primitive id (every
// primitive matches until a search says otherwise).
//
// Main thread only; lives no longer than the scene graph.
class scene_graph_screens : public show::scene_queries
{
  public:
    explicit scene_graph_screens(scene_graph& sg) : sg_(sg) {}

    std::vector<int32_t> get_primitive_ids() override;
    std::vector<std::string> get_primitive_names() override;
    bool has_primitive(int32_t id) override;
    bool is_a(int32_t id, int32_t type) override;
    double get_opacity(int32_t id) override;
    bool is_screen_shown(int32_t id) override;
    int32_t get_blend_mode(int32_t id) override;
    int32_t get_display_mode(int32_t id) override;
    std::pair<int32_t, int32_t> get_pixel_resolution(int32_t id) override;
    std::string get_name(int32_t id) override;
    std::array<std::string, 3> get_search_texts(int32_t id) override;
    void set_filter_match(int32_t id, bool match) override;
    int32_t get_comp_blend_mode(int32_t id) override;
    void set_canvas(int32_t id, const gl::texture_rectangle& canvas) override;
    void set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& canvases) override;
    std::vector<int32_t> get_output_indices() override;
    void set_post_fx_renderer(int32_t id, std::function<void(int32_t)> render) override;

    // The deferred canvas render a post-effect screen left for the outputs;
    // empty when none.
    std::function<void(int32_t)> get_post_fx_renderer(int32_t id) const;

  private:
    scene_graph& sg_;
    std::set<int32_t> unmatched_;
    std::map<int32_t, std::function<void(int32_t)>> post_fx_;
};

} // namespace krel::sg
