#pragma once

#include <cstdint>

namespace krel::kglui
{

// An element of the user-interface tree: an id, a kind code, a visibility
// flag and a parent. Until the toolkit's widgets exist it holds only what
// lookups and visibility need.
class item
{
  public:
    // Kind codes used in lookups.
    static constexpr int32_t kind_toggle = 3;
    static constexpr int32_t kind_slider = 4;
    static constexpr int32_t kind_container = 9; // a widget or container
    static constexpr int32_t kind_list = 13;
    static constexpr int32_t kind_label = 21;
    static constexpr int32_t kind_menu_button = 28;

    item(int32_t id, int32_t kind) : id_(id), kind_(kind) {}
    virtual ~item() = default;
    item(const item&) = delete;
    item& operator=(const item&) = delete;

    int32_t get_id() const { return id_; }
    int32_t get_kind() const { return kind_; }
    item* get_parent() const { return parent_; }
    void set_parent(item* parent) { parent_ = parent; }

    bool is_visible() const { return visible_; }
    void set_visible(bool visible) { visible_ = visible; }
    // True when the item and all its parents are visible and the whole user
    // interface is shown.
    bool is_visible_in_tree() const;

  private:
    int32_t id_;
    int32_t kind_;
    item* parent_ = nullptr;
    bool visible_ = true;
};

} // namespace krel::kglui
