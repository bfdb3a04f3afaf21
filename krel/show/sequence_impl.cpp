#include "krel/show/sequence_impl.h"

#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"

namespace krel::show
{

sequence::sequence(std::string name, int32_t id, show_data* settings, bool is_composition)
    : name_(std::move(name)), id_(id), settings_(settings), is_compo_(is_composition)
{
    if (settings_ != nullptr)
        duration_ = is_compo_ ? settings_->composition_show_time : settings_->sequence_show_time;
    sub_sequences_.push_back(create_sub_sequence(-1));
    resolutions_[-1] = {1920.0, 1080.0};
}

sequence::~sequence() = default;

std::unique_ptr<sub_sequence> sequence::create_sub_sequence(int32_t screen_id) const
{
    // Screens of the scene give their own names once the scene is attached.
    return std::make_unique<sub_sequence>(is_compo_ ? "Composition" : "Root",
                                          sequence_interface::take_sub_sequence_id(), screen_id);
}

sub_sequence* sequence::get_current_sub_sequence() const
{
    sub_sequence* found = nullptr;
    for (const auto& s : sub_sequences_)
        if (s->get_screen_id() == current_screen_id_)
            found = s.get();
    return found;
}

layer* sequence::get_current_layer() const
{
    for (const auto& s : sub_sequences_)
        if (layer* l = s->get_current_layer())
            return l;
    return nullptr;
}

std::vector<std::shared_ptr<layer_container>> sequence::get_selected_containers() const
{
    std::vector<std::shared_ptr<layer_container>> selected;
    for (const auto& s : sub_sequences_)
    {
        auto part = s->get_selected_containers();
        selected.insert(selected.end(), part.begin(), part.end());
    }
    return selected;
}

std::shared_ptr<layer_container> sequence::get_single_selected_container() const
{
    for (const auto& s : sub_sequences_)
        if (auto clip = s->get_single_selected_container())
            return clip;
    return {};
}

} // namespace krel::show
