#include "krel/audio/audio_buffer_queue.h"

#include "krel/krel_assert.h"

#include <algorithm>
#include <set>

namespace krel::audio
{

namespace
{

struct queue_list
{
    std::recursive_mutex mutex;
    std::set<audio_buffer_queue*> queues;
};

queue_list& registered()
{
    static queue_list list;
    return list;
}

} // namespace

audio_buffer_queue::audio_buffer_queue()
{
    auto& list = registered();
    std::lock_guard lock(list.mutex);
    list.queues.insert(this);
}

audio_buffer_queue::~audio_buffer_queue()
{
    auto& list = registered();
    std::lock_guard lock(list.mutex);
    list.queues.erase(this);
}

void audio_buffer_queue::push(std::shared_ptr<audio_buffer> buffer)
{
    if (!buffer)
        return;
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(buffer));
}

size_t audio_buffer_queue::size() const
{
    std::lock_guard lock(mutex_);
    return buffers_.size();
}

uint64_t audio_buffer_queue::get_consumed_frames() const
{
    std::lock_guard lock(mutex_);
    return consumed_frames_;
}

void audio_buffer_queue::reset_consumed_frames()
{
    std::lock_guard lock(mutex_);
    consumed_frames_ = 0;
    consumed_source_frames_ = 0;
}

uint64_t audio_buffer_queue::take_consumed_frames()
{
    std::lock_guard lock(mutex_);
    const uint64_t frames = consumed_frames_;
    consumed_frames_ = 0;
    return frames;
}

uint64_t audio_buffer_queue::take_consumed_source_frames()
{
    std::lock_guard lock(mutex_);
    const uint64_t frames = consumed_source_frames_;
    consumed_source_frames_ = 0;
    return frames;
}

void audio_buffer_queue::clear()
{
    std::lock_guard lock(mutex_);
    buffers_.clear();
    front_offset_ = 0;
}

channel_map audio_buffer_queue::get_input_channel_map() const
{
    std::lock_guard lock(mutex_);
    return input_map_;
}

void audio_buffer_queue::set_input_channel_map(const channel_map& map)
{
    std::lock_guard lock(mutex_);
    input_map_ = map;
}

channel_map audio_buffer_queue::get_output_channel_map() const
{
    std::lock_guard lock(mutex_);
    return output_map_;
}

void audio_buffer_queue::set_output_channel_map(const channel_map& map)
{
    std::lock_guard lock(mutex_);
    output_map_ = map;
}

uint32_t audio_buffer_queue::mix_into(float* out, uint32_t frames, uint32_t channels)
{
    std::lock_guard lock(mutex_);
    uint32_t done = 0;
    while (done < frames && !buffers_.empty())
    {
        const audio_buffer& block = *buffers_.front();
        const float* samples = block.float_data();
        if (!KREL_ASSERT(samples != nullptr, "audio_buffer_queue : only float samples can be played"))
        {
            buffers_.pop_front();
            front_offset_ = 0;
            continue;
        }
        const uint32_t held = std::min(block.frames_, block.capacity_);
        const uint32_t available = held - std::min(front_offset_, held);
        const uint32_t take = std::min(available, frames - done);
        const uint32_t shared = std::min(channels, block.channels_);
        for (uint32_t c = 0; c < shared; ++c)
        {
            const float* plane = samples + size_t(c) * held + front_offset_;
            for (uint32_t f = 0; f < take; ++f)
                out[size_t(done + f) * channels + c] += plane[f];
        }
        const uint64_t source = block.source_frames_ != 0 ? block.source_frames_ : held;
        if (held > 0)
            consumed_source_frames_ += uint64_t(front_offset_ + take) * source / held -
                                       uint64_t(front_offset_) * source / held;
        done += take;
        front_offset_ += take;
        if (front_offset_ >= held)
        {
            buffers_.pop_front();
            front_offset_ = 0;
        }
    }
    consumed_frames_ += done;
    return done;
}

void audio_buffer_queue::for_each_queue(const std::function<void(audio_buffer_queue&)>& visit)
{
    auto& list = registered();
    std::lock_guard lock(list.mutex);
    for (audio_buffer_queue* queue : list.queues)
        visit(*queue);
}

} // namespace krel::audio
