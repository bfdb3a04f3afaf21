#pragma once

#include <functional>

namespace krel::kglui
{
class event;
class item;
class label;
class pop_up_widget;

// The typed-value editor the sliders open over themselves: a label in a
// pop-up of its own. The label and the pop-up both hand their events to
// `on_edit`; `min_width` > 0 makes the pop-up at least that wide. The caller
// places the pop-up, then shows it.
pop_up_widget* make_value_editor_pop_up(item* owner, label* editor, int min_width,
                                        const std::function<void(event&)>& on_edit);
// The pop-up becomes the active one, its label takes the focus and edits.
void show_value_editor(pop_up_widget* pop_up, label* editor);
// Unhooks and deletes the pop-up (null: nothing to close) and gives the focus
// back to the owner when nothing else holds it.
void close_value_editor_pop_up(item* owner, pop_up_widget* pop_up);

} // namespace krel::kglui
