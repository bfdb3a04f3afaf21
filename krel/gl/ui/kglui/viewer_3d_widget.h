#pragma once

#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/math/matrix.h"

#include <array>
#include <functional>
#include <memory>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::kglui
{

// The base of the toolkit's viewports.
class viewer_widget : public container
{
  public:
    using container::container;
    ~viewer_widget() override;
};

// An embeddable 3D viewport: background, an orbiting camera (optional), a
// ground grid and axis marker, and the client's draw callback; mouse drags
// and the wheel move the camera unless the client's mouse callback takes
// them. While something is dragged over it, a magnifier enlarges the
// picture around the pointer and the drop callback gets that frame's
// matrices.
class viewer_3d_widget : public viewer_widget
{
  public:
    using draw_callback = std::function<void(int32_t width, int32_t height, float alpha)>;
    using drop_callback = std::function<void(const vector2i& pointer, int32_t dragged_id,
                                             const std::array<float, 16>& modelview,
                                             const std::array<float, 16>& projection,
                                             const std::array<int32_t, 4>& viewport)>;
    using mouse_callback = std::function<bool(const mouse_event& state, int32_t width, int32_t height)>;
    using enter_callback = std::function<void(const vector2i& pointer, int32_t width, int32_t height)>;
    using leave_callback = std::function<void()>;

    static constexpr int32_t zoom_mode = 6;
    static constexpr int32_t reset_view_entry = 7;

    viewer_3d_widget(const std::string& name, int32_t id);
    ~viewer_3d_widget() override;

    int32_t get_type() const override;
    void on_draw(const vector2i& position, double alpha) override;
    bool on_key(int32_t key, const int32_t& action) override;
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    void on_drag_enter(const drag_data& drag, const vector2i& position) override;
    void on_drop(const drag_data& drag, const vector2i& position) override;

    void set_draw_callback(draw_callback callback) { on_draw_scene_ = std::move(callback); }
    void set_mouse_callback(mouse_callback callback) { on_mouse_3d_ = std::move(callback); }
    void set_drop_callback(drop_callback callback) { on_drop_3d_ = std::move(callback); }
    void set_enter_callback(enter_callback callback) { on_enter_3d_ = std::move(callback); }
    void set_leave_callback(leave_callback callback) { on_leave_3d_ = std::move(callback); }

    // Columns right, up and back scaled by the distance, then the target.
    math::affine_3x4 camera_frame() const;
    math::vector3d get_eye() const;
    void pan(double a, double b);
    void travel(double k);
    // Turns the view about the eye: -a about the camera's up axis, -b about
    // its right axis.
    void look_around(double a, double b);
    void reset_camera();
    // The orbit camera from an eye position and a target; the new pitch.
    double look_at(const math::vector3d& eye, const math::vector3d& target);
    void on_mode_selected(event& e);
    // Whether a drag is over the widget (the magnifier's mode).
    bool is_drag_over() const;

    float fov_ = 60.0f;
    double yaw_ = 0.0;
    double pitch_ = 0.0;
    double distance_ = 1.0;
    math::vector3d target_{0.0, 0.0, 0.0};
    float far_plane_ = 500.0f;
    int32_t control_mode_ = 0;
    std::unique_ptr<gl::texture_rectangle> capture_texture_;
    std::array<float, 16> modelview_{};
    std::array<float, 16> projection_{};
    std::array<int32_t, 4> viewport_{};
    draw_callback on_draw_scene_;
    drop_callback on_drop_3d_;
    mouse_callback on_mouse_3d_;
    enter_callback on_enter_3d_;
    leave_callback on_leave_3d_;
    bool border_ = false;
    bool grid_ = false;
    bool axes_ = false;
    bool camera_ = true;
    color background_{0.4, 0.4, 0.4, 1.0};
    combo mode_combo_;
    // The pointer relative to the widget at the last event.
    vector2i pointer_position_{0, 0};

  private:
    void zoom_step(double f, bool ctrl);
    void draw_grid(float alpha) const;
    void draw_axes(const math::vector3d& at, float alpha) const;
    void draw_magnifier() const;

    bool has_last_position_ = false;
    vector2i last_position_{0, 0};
};

} // namespace krel::kglui
