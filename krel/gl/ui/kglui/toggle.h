#pragma once

#include "krel/bit_field.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/ui/kglui/item.h"

#include <memory>
#include <vector>

namespace krel::kglui
{

class pop_up_widget;

// The two-state item: a click flips it and sends a value event (et 12). It
// may show a picture beside or above its text, a side icon with a click zone
// of its own (list rows), and edit its text in place (F2 or double-click).
class toggle : public item
{
  public:
    toggle(const std::string& name, int32_t id, bool value);
    // Shares the picture; the copy starts with its editor closed and a vertex
    // buffer of its own.
    toggle(const toggle& other);
    ~toggle() override;

    int32_t get_type() const override;
    // With automatic width: the text width plus room for the picture and the
    // side icon; the height is kept. Then the text is fitted.
    void update_size() override;
    void update_display_text() override { fit_text(); }
    // The name shortened from its end to the room left by the picture and the
    // side icon, ending in "..."; nothing when even "..." does not fit.
    virtual void fit_text();
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Makes the body's stream vertex buffer (once, with a current context).
    virtual void init_gl();
    void on_draw(const vector2i& position, double alpha) override;
    // Rewrites the body's vertices for the item at `position`.
    virtual void update_geometry(const vector2i& position, double alpha);
    bool on_key(int32_t key, const int32_t& action) override;
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // A value event (12) for the toggle's id sets the value; a text event (7)
    // renames it. Nothing is sent.
    void apply_event(const event& e) override;

    // Inverts the value; the new value.
    virtual bool flip();
    virtual void send_value_event();
    virtual void send_rename_event();
    // The end of an in-place edit (et 7) or the closing of its pop-up (et 23).
    virtual void on_label_editor_event(event& e);
    // A subclass that writes its own vertices returns true.
    virtual bool update_own_geometry(const vector2i& position, double alpha) { return false; }
    // A subclass that draws its own body returns true.
    virtual bool draw_own_body(const vector2i& position, double alpha) { return false; }

    // The frame-drawn types keep their size and show the label; others take
    // the size of their skin texture and hide it.
    void set_skin_type(const int32_t& type);
    // The picture is shared; the scale is kept within 0 to 1.
    void set_texture(gl::texture& texture, double scale);
    void set_editable(bool on) { editable_ = on; }
    void set_action_on_mouse_down(bool on) { action_on_mouse_down_ = on; }
    void set_read_only(bool on) { read_only_ = on; }
    // The in-place editor of the text, in a pop-up over an editable toggle.
    virtual void start_label_edit();

    // The click zone of the side icon, in item coordinates (bounds outside).
    bool in_side_icon_zone(const vector2i& p) const;
    // The look the skin type and shape choose: 0 flat, 1 flat with highlight
    // (46, 57), 2 framed (78), 3 pill rounded left, 4 pill rounded right,
    // 5 skin texture.
    int32_t look() const;
    // The body's vertices as last written (what the buffer holds).
    const std::vector<gl::gl_vertex_c4f_v2f>& geometry() const { return geometry_; }

    bool value_;
    bool action_on_mouse_down_ = false;
    bool editable_ = false;
    bool read_only_ = false;
    pop_up_widget* label_editor_w_ = nullptr;
    std::shared_ptr<gl::texture> texture_;
    double texture_scale_ = 1.0;
    bool side_icon_ = false;
    int32_t side_icon_skin_type_ = 0;
    vector2i side_icon_size_{0, 0};
    bool side_icon_hover_ = false;
    bool side_icon_pressed_ = false;
    bool side_icon_captured_ = false;
    std::unique_ptr<gl::gl_vertex_array<gl::gl_vertex_c4f_v2f>> vertices_;
    // Bit 0: value events carry undo and redo sub-events; bit 1: rename
    // events do.
    bit_field<uint32_t> undo_flags_;
    int32_t shape_ = 0;
    bool framed_ = true;
    bool show_skin_icon_ = false;
    bool pressed_ = false;

  protected:
    void draw_skin_icon(const vector2i& position, double alpha);
    void draw_text(const vector2i& position, double alpha);
    void draw_status_icon(const vector2i& position, double alpha);
    void draw_picture(const vector2i& position, double alpha);
    void draw_side_icon(const vector2i& position, double alpha);
    void draw_vertices(uint32_t primitive, int32_t first, int32_t count);

    std::vector<gl::gl_vertex_c4f_v2f> geometry_;
};

} // namespace krel::kglui
