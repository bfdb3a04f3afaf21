#pragma once

#include "krel/show/scene_queries.h"

#include <cstdint>
#include <set>

namespace krel
{
namespace sg
{
class scene_graph;
class primitive;
} // namespace sg

// The show's questions about its screens answered from the project's scene:
// the sequences keep one sub-sequence per screen object of this scene. The
// screen filter's result is kept here, by primitive id. Main thread only.
class scene_graph_queries : public show::scene_queries
{
  public:
    explicit scene_graph_queries(sg::scene_graph& scene) : scene_(scene) {}

    std::vector<int32_t> get_primitive_ids() override;
    std::vector<std::string> get_primitive_names() override;
    bool has_primitive(int32_t id) override;
    bool is_a(int32_t id, int32_t type) override;
    double get_opacity(int32_t id) override;
    // An object that matched the screen filter, is no hierarchy child, is no
    // decoration and neither blends nor blocks.
    bool is_screen_shown(int32_t id) override;
    int32_t get_blend_mode(int32_t id) override;
    int32_t get_display_mode(int32_t id) override;
    std::pair<int32_t, int32_t> get_pixel_resolution(int32_t id) override;
    std::string get_name(int32_t id) override;
    // The label, the model name and nothing more.
    std::array<std::string, 3> get_search_texts(int32_t id) override;
    void set_filter_match(int32_t id, bool match) override;
    int32_t get_comp_blend_mode(int32_t id) override;
    // The canvases go to the objects' textures, which the projectors throw.
    void set_canvas(int32_t id, const gl::texture_rectangle& canvas) override;
    void set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& canvases) override;
    std::vector<int32_t> get_output_indices() override;

  private:
    sg::primitive* find(int32_t id);

    sg::scene_graph& scene_;
    // Primitives the screen filter left out (a new screen matches).
    std::set<int32_t> filtered_out_;
};

} // namespace krel
