#pragma once

#include "krel/sg/primitive.h"

#include <map>

namespace krel::sg
{

// A tracked rigid body: its reference points are the body's markers and its
// model is rebuilt from them (one vertex per marker) when it is loaded. It
// never hands reference points to calibration, and draws no geometry itself.
class tessik_primitive : public primitive
{
  public:
    explicit tessik_primitive(const std::string& model_name);
    tessik_primitive(const tessik_primitive& other) = default;
    ~tessik_primitive() override = default;

    int32_t get_type() const override { return primitive_type_tracking; }
    bool is_a(int32_t type) const override { return type == primitive_type_tracking; }
    void render(const render_options& options) override;
    // Always empty: markers are not calibration points.
    std::vector<reference_point> get_reference_points(bool with_descendants, bool skip_own) override;
    std::vector<reference_point> get_world_reference_points(bool with_descendants, bool skip_own) override;
    // The <tessik_primitive> element, or the older <kadu_object> that holds
    // only the base element; another first token is put back.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    // Used by the editor's tracking view; not saved.
    std::map<int32_t, int32_t> tracker_map_;
    double grid_opacity_ = 0.0;
    int32_t grid_resolution_ = 10;
    int64_t tracking_stamp_ = 0;
    int32_t tracking_state_ = 0;
    bool hide_rigid_points_ = false;
    bool show_trackers_ids_ = true;
    bool use_dynamic_rigid_points_ = false;
    int32_t lfi_ = -1;

  private:
    // The model of `model_name_` becomes one vertex per reference point.
    void rebuild_model_from_reference_points();
};

} // namespace krel::sg
