#pragma once

#include "krel/bit_field.h"
#include "krel/gl/ui/kglui/item.h"

#include <memory>

namespace krel::kglui
{

class pop_up_widget;

// The two-state item: a click flips it and sends a value event (et 12).
class toggle : public item
{
  public:
    toggle(const std::string& name, int32_t id, bool value);
    // Shares the picture; the copy starts with its editor closed.
    toggle(const toggle& other);
    ~toggle() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Its skin picture and its text.
    void on_draw(const vector2i& position, double alpha) override;
    // With automatic width: the text width plus room for the picture and the
    // side icon; the height is kept.
    void update_size() override;
    // A value event (12) for the toggle's id sets the value; a text event (7)
    // renames it. Nothing is sent.
    void apply_event(const event& e) override;

    // Inverts the value; the new value.
    virtual bool flip();
    virtual void send_value_event();
    virtual void send_rename_event();

    // The frame-drawn types keep their size and show the label; others take
    // the size of their skin texture and hide it.
    void set_skin_type(const int32_t& type);
    // The picture is shared; the scale is kept within 0 to 1.
    void set_texture(gl::texture& texture, double scale);
    void set_editable(bool on) { editable_ = on; }
    // The in-place editor of the label, over an editable toggle; a validated
    // text renames it (and sends the rename event).
    virtual void start_label_edit();
    // A left release inside flips it and sends the value.
    bool on_mouse(const mouse_event& state) override;
    void set_action_on_mouse_down(bool on) { action_on_mouse_down_ = on; }
    void set_read_only(bool on) { read_only_ = on; }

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
    // Bit 0: value events carry undo and redo sub-events; bit 1: rename
    // events do.
    bit_field<uint32_t> undo_flags_;
    int32_t shape_ = 0;
    bool framed_ = true;
    bool show_skin_icon_ = false;
};

} // namespace krel::kglui
