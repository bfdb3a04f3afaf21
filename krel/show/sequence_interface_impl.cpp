#include "krel/show/sequence_interface_impl.h"

#include "krel/monitoring/profiler_repository.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/scoped_duration_log.h"

#include <atomic>
#include <cstdlib>

namespace krel::show
{

namespace
{

std::atomic<int32_t> next_generate_sub_sequence_id{1};
std::atomic<int32_t> next_generate_layer_id{1};
std::atomic<int32_t> next_generate_container_id{1};

int32_t take(std::atomic<int32_t>& counter)
{
    return std::abs(counter.fetch_add(1));
}

} // namespace

int32_t sequence_interface::take_sub_sequence_id()
{
    return take(next_generate_sub_sequence_id);
}
int32_t sequence_interface::take_layer_id()
{
    return take(next_generate_layer_id);
}
int32_t sequence_interface::take_container_id()
{
    return take(next_generate_container_id);
}

sequence_interface::sequence_interface(show_data* settings, std::shared_ptr<type::time_code_data> time_codes)
    : settings_(settings), time_codes_(std::move(time_codes))
{
    create_sequence(true);
}

sequence_interface::~sequence_interface()
{
    monitoring::profiler_scope scope("~sequence_interface()");
    timing::scoped_duration_log duration("~sequence_interface()", 0);
    sequences_.clear();
    time_codes_.reset();
}

sequence* sequence_interface::get_sequence(int32_t index) const
{
    return index >= 0 && size_t(index) < sequences_.size() ? sequences_[size_t(index)].get() : nullptr;
}

sequence* sequence_interface::find_sequence(int32_t id) const
{
    for (const auto& s : sequences_)
        if (s->get_id() == id)
            return s.get();
    return nullptr;
}

sequence* sequence_interface::get_current_sequence(bool) const
{
    return find_sequence(current_sequence_id_);
}

void sequence_interface::set_current_sequence(int32_t id)
{
    current_sequence_id_ = id;
}

sequence* sequence_interface::create_sequence(bool make_current)
{
    if (sequences_.size() >= max_sequences)
        return nullptr;
    const int32_t id = std::abs(next_generate_sequence_id_++);
    sequences_.push_back(std::make_unique<sequence>("Sequence " + std::to_string(id), id, settings_, false));
    if (make_current)
        current_sequence_id_ = id;
    return sequences_.back().get();
}

layer* sequence_interface::get_current_layer(bool follow_composition) const
{
    const sequence* current = get_current_sequence(follow_composition);
    if (current == nullptr)
        return nullptr;
    const sub_sequence* sub = current->get_current_sub_sequence();
    return sub != nullptr ? sub->get_current_layer() : nullptr;
}

void sequence_interface::set_framerate(int32_t framerate)
{
    for (const auto& s : sequences_)
        for (const auto& sub : s->get_sub_sequences())
            sub->get_clock().set_framerate(framerate);
}

void sequence_interface::render(const timing::time& time, bool controller_rendering, bool)
{
    controller_rendering_ = controller_rendering;
    last_render_time_ = time;
    last_render_frame_ = time.get_frame();
}

} // namespace krel::show
