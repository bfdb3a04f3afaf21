// The generic parameter panel of an effect: one toolkit widget per
// parameter, in one or two columns, addressed by base id plus parameter id.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/media/fx/light_fx.h"

namespace krel::media::fx
{

namespace
{

// The widget with the item id and type anywhere below the container.
kglui::item* find_widget(kglui::container* container, int32_t id, int32_t type)
{
    if (kglui::item* found = container->find_item(id, type))
        return found;
    for (kglui::item* child : container->get_items())
        if (auto* inner = dynamic_cast<kglui::container*>(child))
            if (kglui::item* found = find_widget(inner, id, type))
                return found;
    return nullptr;
}

void select_value(kglui::combo& combo, double value)
{
    for (int32_t i = 0; i < combo.size(); ++i)
        if (combo.get_entry(i)->id == int32_t(value))
        {
            combo.set_selected_index(i);
            return;
        }
}

} // namespace

void light_fx::build_panel(kglui::container* container, bool single_column)
{
    if (container == nullptr)
        return;
    container->remove_all_items(false);
    container->layout_mode_ = 1;
    auto* first = new kglui::container("", base_id_ + 90, true, false, true, {0, 0});
    auto* second = new kglui::container("", base_id_ + 91, true, false, true, {0, 0});
    // Five parameters split three and two.
    const size_t half = parameters_.size() / 2;
    for (size_t i = 0; i < parameters_.size(); ++i)
    {
        const fx_parameter& p = parameters_[i];
        const int32_t id = base_id_ + p.id;
        kglui::item* made = nullptr;
        switch (p.kind)
        {
        case fx_parameter_kind::number:
        {
            auto* s = new kglui::slider(p.name, id, p.value, p.min, p.max);
            s->default_value_ = p.default_value;
            s->precision_ = p.precision;
            made = s;
            break;
        }
        case fx_parameter_kind::flag:
        {
            auto* t = new kglui::toggle(p.name, id, p.value > 0.5);
            t->set_width(kglui::default_item_width);
            made = t;
            break;
        }
        case fx_parameter_kind::choice:
        {
            auto* c = new kglui::combo(p.name, id);
            for (const fx_choice& choice : p.choices)
                c->add_entry({choice.label, choice.value});
            select_value(*c, p.value);
            made = c;
            break;
        }
        case fx_parameter_kind::trigger:
            made = new kglui::button(p.name, id);
            break;
        case fx_parameter_kind::text:
        case fx_parameter_kind::read_only_text:
        {
            auto* l = new kglui::label(p.text_value, id);
            l->editable_ = p.kind == fx_parameter_kind::text;
            l->set_size(kglui::default_item_width, kglui::default_item_height);
            made = l;
            break;
        }
        }
        if (made == nullptr)
            continue;
        made->set_tooltip(p.description);
        (single_column || i <= half ? first : second)->add_item(made);
    }
    container->add_item(first);
    if (single_column)
        delete second;
    else
        container->add_item(second);
}

void light_fx::refresh_panel(kglui::container* container)
{
    if (container == nullptr)
        return;
    refresh_custom_panel(container);
    for (const fx_parameter& p : parameters_)
    {
        const int32_t id = base_id_ + p.id;
        switch (p.kind)
        {
        case fx_parameter_kind::number:
            if (auto* s = dynamic_cast<kglui::slider*>(find_widget(container, id, kglui::item_type::slider)))
                s->set_value(p.value, false);
            break;
        case fx_parameter_kind::flag:
            if (auto* t = dynamic_cast<kglui::toggle*>(find_widget(container, id, kglui::item_type::toggle)))
                t->value_ = p.value > 0.5;
            break;
        case fx_parameter_kind::text:
        case fx_parameter_kind::read_only_text:
            if (auto* l = dynamic_cast<kglui::label*>(find_widget(container, id, kglui::item_type::label)))
                l->set_text(p.text_value);
            break;
        case fx_parameter_kind::choice:
            if (auto* c = dynamic_cast<kglui::combo*>(find_widget(container, id, kglui::item_type::combo)))
            {
                // The same number of entries: relabelled in place; else refilled.
                if (c->size() == int32_t(p.choices.size()))
                    for (size_t k = 0; k < p.choices.size(); ++k)
                        c->entries_[k] = {p.choices[k].label, p.choices[k].value};
                else
                {
                    c->clear();
                    for (const fx_choice& choice : p.choices)
                        c->add_entry({choice.label, choice.value});
                }
                select_value(*c, p.value);
            }
            break;
        case fx_parameter_kind::trigger:
            break;
        }
    }
}

} // namespace krel::media::fx
