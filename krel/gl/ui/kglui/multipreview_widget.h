#pragma once

#include "krel/gl/ui/kglui/widget.h"

#include <string>
#include <utility>

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

// A grid of live previews: one widget_gl cell per preview, each showing a
// texture fitted into it, a caption at the top left, the source size (and
// rate) at the bottom right and a border marking the highlighted preview.
// The owner calls set_preview for every cell every frame.
class multipreview_widget : public widget
{
  public:
    static constexpr int32_t type_code = 47;

    multipreview_widget(const std::string& name, int32_t id, int32_t cell_id, bool visible, bool has_bar,
                        bool fixed);
    ~multipreview_widget() override;

    int32_t get_type() const override;

    // Removes cells beyond `count` and appends missing ones; negative counts
    // change nothing.
    void set_preview_count(int32_t count);
    void set_preview_size(const std::pair<int32_t, int32_t>& size);
    std::pair<int32_t, int32_t> get_preview_size() const { return preview_size_; }
    void set_show_top_text(bool on) { show_top_text_ = on; }
    bool get_show_top_text() const { return show_top_text_; }
    void set_show_bottom_text(bool on) { show_bottom_text_ = on; }
    bool get_show_bottom_text() const { return show_bottom_text_; }
    // Renders cell `index` (when it exists and lies in the view).
    void set_preview(gl::texture* texture, const std::pair<int32_t, int32_t>& size, int32_t rate,
                     const std::string& caption, int32_t number, int32_t index, bool highlighted);
    // "1920x1080", with "@25" for a rate above 0.
    static std::string size_text(const std::pair<int32_t, int32_t>& size, int32_t rate);

    int32_t cell_id_;
    std::pair<int32_t, int32_t> preview_size_{150, 150};
    bool show_top_text_ = true;
    bool show_bottom_text_ = true;
    // The downscale filter the UI program applies when a cell is smaller
    // than its texture (0: none).
    int32_t filter_ = 0;
};

} // namespace krel::kglui
