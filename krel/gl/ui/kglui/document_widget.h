#pragma once

#include "krel/gl/ui/kglui/widget.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace krel::kglui
{

class list;

// Markdown documents inside the toolkit: a table of contents on the left (one
// list per level-1 heading) and a scrolling content panel on the right where
// every text run becomes a label, every link a flat button opening its
// target, every image an icon, and later documents follow a separator line.
class document_widget : public widget
{
  public:
    static constexpr int32_t type_code = 56;

    struct style
    {
        std::string font_file = "default_font";
        int32_t font_size = 11;
        float font_scale = 1.0f;
        bool font_flag = false;
        int32_t h_alignment = 1;
        int32_t v_alignment = 0;
        int32_t indent_level = 0;
        int32_t v_margin = 2;
        std::string prefix;
        std::string suffix;
    };

    struct list_state
    {
        int32_t level = 0;
        bool ordered = false;
        int32_t next_number = 0;
        std::string prefix;
        std::string suffix = " ";
    };

    // How links are opened (the desktop's handler unless replaced).
    using url_opener = std::function<bool(const std::string&)>;

    document_widget(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
                    const vector2i& position);
    ~document_widget() override;

    int32_t get_type() const override;
    void set_size(int32_t width, int32_t height) override;
    using item::set_size;
    bool on_mouse(const mouse_event& state) override;

    // Appends one Markdown file (UTF-8); false when it is no ".md" file or
    // cannot be read or parsed.
    bool load_document(const std::string& path, const std::string& folder);
    // Only the section whose heading text is `name`; everything for "".
    void show_document(const std::string& name);
    void set_toc_visible(bool visible, bool relayout);
    void layout_panels();
    void scroll_to_current_section();
    void on_toc_event(event& e);
    void add_toc_entry(const std::string& heading_path);
    void add_text_run(const std::string& text);
    void add_image(const std::string& source);
    // Hands a link target to the opener; empty targets and targets that would
    // read as an option are refused.
    void open_link(const std::string& target);
    void set_url_opener(url_opener opener) { url_opener_ = std::move(opener); }

    // The parser's events (MD4C block, span and text kinds).
    void enter_block(int type, void* detail);
    void leave_block(int type, void* detail);
    void enter_span(int type, void* detail);
    void leave_span(int type, void* detail);
    void text(int type, const std::string& run);

    list_state list_state_;
    bool first_run_of_item_ = false;
    int32_t style_index_ = 0;
    int32_t previous_style_index_ = 0;
    widget* toc_panel_ = nullptr;
    widget* content_panel_ = nullptr;
    std::string heading_path_;
    std::string current_section_;
    int32_t heading_indent_ = 0;
    style current_style_;
    std::string link_target_;
    std::string document_folder_;
    std::map<int32_t, style> styles_;
    url_opener url_opener_;

  private:
    list* find_toc_list(const std::string& heading_path) const;
    item* find_content_label(const std::string& heading_path) const;
    int32_t content_child_width() const;
};

} // namespace krel::kglui
