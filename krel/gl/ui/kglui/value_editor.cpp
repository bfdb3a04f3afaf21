#include "krel/gl/ui/kglui/value_editor.h"

#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"

namespace krel::kglui
{

pop_up_widget* make_value_editor_pop_up(item* owner, label* editor, int min_width,
                                        const std::function<void(event&)>& on_edit)
{
    editor->editable_ = true;
    editor->cursor_ = ibeam_cursor;
    editor->callback_ = on_edit;
    auto* pop_up = new pop_up_widget(owner);
    pop_up->callback_ = on_edit;
    pop_up->margin_ = 0;
    if (min_width > 0)
        pop_up->set_min_size(min_width, pop_up->get_min_size().y());
    pop_up->placement_ = 0;
    pop_up->add_item(editor);
    return pop_up;
}

void show_value_editor(pop_up_widget* pop_up, label* editor)
{
    kglui_interface* root = kglui_interface::instance();
    root->set_active_pop_up(pop_up);
    root->set_focus(editor);
    editor->set_edit_mode(true);
}

void close_value_editor_pop_up(item* owner, pop_up_widget* pop_up)
{
    kglui_interface* root = kglui_interface::instance();
    if (pop_up != nullptr)
    {
        if (root->pop_up_ == pop_up)
            root->pop_up_ = nullptr;
        pop_up->callback_ = nullptr;
        for (item* child : pop_up->items_)
            if (child != nullptr && child->get_type() == item_type::label)
            {
                static_cast<label*>(child)->editing_ = false;
                child->callback_ = nullptr;
            }
        delete pop_up;
    }
    if (root->get_focus() == nullptr)
        root->set_focus(owner);
}

} // namespace krel::kglui
