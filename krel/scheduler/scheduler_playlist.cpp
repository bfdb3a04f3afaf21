#include "krel/scheduler/scheduler_playlist.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::scheduler
{

scheduler_playlist::slot::~slot()
{
    // The connections go before the event.
    name_token.reset();
    changed_token.reset();
    event.reset();
}

scheduler_playlist::scheduler_playlist(int32_t id, std::string name) : id_(id), name_(std::move(name)) {}

scheduler_playlist::~scheduler_playlist()
{
    slots_.clear();
}

scheduler_event* scheduler_playlist::insert_event(std::unique_ptr<scheduler_event> event, uint64_t position)
{
    if (!event)
        return nullptr;
    position = std::min<uint64_t>(position, slots_.size());
    scheduler_event* e = event.get();
    slot s;
    s.name_token = e->name_changed.connect(
        [this, e]
        {
            update_start_times();
            event_name_changed.emit(*e);
        });
    s.changed_token = e->changed.connect(
        [this, e]
        {
            update_start_times();
            event_changed.emit(*e);
        });
    s.event = std::move(event);
    slots_.insert(slots_.begin() + std::ptrdiff_t(position), std::move(s));
    e->id = next_event_id_++;
    update_start_times();
    event_added.emit(*e);
    return e;
}

scheduler_event* scheduler_playlist::append_event(std::unique_ptr<scheduler_event> event)
{
    return insert_event(std::move(event), slots_.size());
}

void scheduler_playlist::remove_event(uint64_t position)
{
    if (position >= slots_.size())
        return;
    slots_.erase(slots_.begin() + std::ptrdiff_t(position));
    update_start_times();
    event_removed.emit(position);
}

uint64_t scheduler_playlist::move_event(uint64_t from, uint64_t to)
{
    if (from >= slots_.size() || to >= slots_.size())
        return from;
    if (from != to)
    {
        const auto first = slots_.begin();
        if (from < to)
            std::rotate(first + std::ptrdiff_t(from), first + std::ptrdiff_t(from) + 1,
                        first + std::ptrdiff_t(to) + 1);
        else
            std::rotate(first + std::ptrdiff_t(to), first + std::ptrdiff_t(from),
                        first + std::ptrdiff_t(from) + 1);
        update_start_times();
        event_moved.emit(from, to);
    }
    return to;
}

void scheduler_playlist::clear_events()
{
    slots_.clear();
    active_.clear();
}

void scheduler_playlist::update_start_times()
{
    timing::time t(0.0), overlap(0.0);
    for (slot& s : slots_)
    {
        if (!s.event)
            continue;
        const timing::time d = s.event->get_duration();
        if (d > timing::time(0.0))
            t = t - overlap;
        s.event->start = t;
        t = t + d;
        overlap = s.event->fade_out;
    }
}

void scheduler_playlist::set_position(const timing::time& value)
{
    position_ = value;
    const int64_t f = frames_of(value);
    std::vector<uint64_t> now_active;
    for (uint64_t i = 0; i < slots_.size(); ++i)
    {
        scheduler_event* e = slots_[i].event.get();
        if (e == nullptr)
            continue;
        const int64_t s = frames_of(e->start);
        const int64_t x = frames_of(e->start + e->get_duration());
        if (f < s)
            break;
        if (f > x)
            continue;
        e->trigger(time_of_frames(f - s));
        now_active.push_back(i);
    }
    for (uint64_t j : active_)
        if (!std::binary_search(now_active.begin(), now_active.end(), j) && j < slots_.size() &&
            slots_[j].event)
            slots_[j].event->stop();
    active_ = std::move(now_active);
}

void scheduler_playlist::render(unsigned a, unsigned b, float opacity)
{
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    GLint source = GL_ONE, destination = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &source);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &destination);
    glEnable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Later events first: the earlier, fading-out one ends on top.
    for (auto it = active_.rbegin(); it != active_.rend(); ++it)
        if (*it < slots_.size() && slots_[*it].event)
            slots_[*it].event->draw(a, b, opacity);
    glBlendFunc(GLenum(source), GLenum(destination));
    if (!blend)
        glDisable(GL_BLEND);
    glColor4fv(colour);
}

void scheduler_playlist::stop_all()
{
    for (slot& s : slots_)
        if (s.event)
            s.event->stop();
}

timing::time scheduler_playlist::get_total_duration() const
{
    timing::time total(0.0);
    for (const slot& s : slots_)
        if (s.event)
            total += s.event->get_duration();
    return total;
}

scheduler_event* scheduler_playlist::get_event(uint64_t position) const
{
    return position < slots_.size() ? slots_[position].event.get() : nullptr;
}

uint64_t scheduler_playlist::find_event_index(int32_t event_id) const
{
    for (uint64_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].event && slots_[i].event->id == event_id)
            return i;
    return slots_.size();
}

void scheduler_playlist::go_to_event(uint64_t position)
{
    if (scheduler_event* e = get_event(position))
        position_ = e->start;
}

void scheduler_playlist::go_to_next_event()
{
    go_to_event(active_.empty() ? 0 : active_.front() + 1);
}

void scheduler_playlist::go_to_previous_event()
{
    go_to_event(!active_.empty() && active_.front() != 0 ? active_.front() - 1 : 0);
}

} // namespace krel::scheduler
