#pragma once

#include "krel/gl/ui/kglui/container.h"

namespace krel::kglui
{

class label;
class line;

// The floating window every panel is built on: a container with a title bar.
class widget : public container
{
  public:
    widget(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
           const vector2i& position);
    ~widget() override;

    int32_t get_type() const override;
    // The container's, with a copy of the prefix.
    void save_snapshot(std::string prefix) override;
    // "<widget>" around the container block; the reader also takes a bare
    // container block.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // A null child is ignored without a report.
    void add_item(item* it) override;
    // Works on its own copy of the list.
    void add_items(std::vector<item*> items) override;

    // Not read by the toolkit: the container this widget belongs to, when any
    // (a tab page records its tab widget).
    container* owner_ = nullptr;
};

// A borderless pop-up (contextual menus, in-place editors) told when the
// focus leaves it through its owner.
class pop_up_widget : public widget
{
  public:
    explicit pop_up_widget(item* owner);
    ~pop_up_widget() override;

    int32_t get_type() const override;
    // As a container, then the owner is told.
    void on_focus_out(item* new_focus) override;

    item* owner_item_ = nullptr;
};

// The three-column bar at the foot of the screen, in the fixed layer.
class status_bar : public container
{
  public:
    status_bar(const std::string& name, int32_t id);
    ~status_bar() override;

    int32_t get_type() const override;
    // Sizes, then lays the three columns out.
    void set_size(int32_t width, int32_t height) override;
    using container::set_size;
    // A double click on a column sends its number (type 31, et 0, i).
    bool on_mouse(const mouse_event& state) override;
    // Full alpha while hovered; dimmed again when the pointer leaves.
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    void container_draw(const vector2i& position, double alpha) override;
    virtual void resize(const vector2i& size);
    void set_left_text(const std::string& text);
    void set_middle_text(const std::string& text);
    void set_right_text(const std::string& text);
    // The label the root's status messages go to.
    label* get_message_label() const { return label_2_; }

    float alpha_factor_ = 0.3f;
    bool dim_when_idle_ = true;
    line* line_1_ = nullptr;
    line* line_2_ = nullptr;
    label* label_1_ = nullptr;
    label* label_2_ = nullptr;
    label* label_3_ = nullptr;
    float fractions_[3] = {0.2f, 0.6f, 0.2f};

  private:
    void layout_columns();
};

} // namespace krel::kglui
