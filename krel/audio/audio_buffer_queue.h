#pragma once

#include "krel/audio/audio_buffer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace krel::audio
{

// Channel routing of one decoder's sound: channel number to level.
using channel_map = std::map<int32_t, float>;

// The blocks one decoder queues for the audio output. Constructing a queue
// enters it in the process-wide list the output devices play from;
// destroying it takes it out. Every operation takes the queue's own mutex.
class audio_buffer_queue
{
  public:
    audio_buffer_queue();
    ~audio_buffer_queue();
    audio_buffer_queue(const audio_buffer_queue&) = delete;
    audio_buffer_queue& operator=(const audio_buffer_queue&) = delete;

    void push(std::shared_ptr<audio_buffer> buffer);
    size_t size() const;
    // Sample frames the devices took since the last reset.
    uint64_t get_consumed_frames() const;
    void reset_consumed_frames();
    // The consumed frames, reset to 0 under the same lock.
    uint64_t take_consumed_frames();
    // The same count in frames of the source: a block standing for S source
    // frames in F frames counts frame i of it as source frame i x S / F
    // (whole frames), so a block played through counts S. Reset to 0 under
    // the same lock.
    uint64_t take_consumed_source_frames();
    void clear();

    channel_map get_input_channel_map() const;
    void set_input_channel_map(const channel_map& map);
    channel_map get_output_channel_map() const;
    void set_output_channel_map(const channel_map& map);

    // The device side: adds up to `frames` frames of the queued float blocks
    // (planar: all frames of channel 0, then of channel 1, ...), front first,
    // into `out` (interleaved, `channels` wide; a block of fewer channels
    // fills the first ones, extra block channels are dropped), taking what
    // it used from the queue. A block that is not of
    // float samples is reported and dropped. The frames taken.
    uint32_t mix_into(float* out, uint32_t frames, uint32_t channels);

    // Calls `visit` for each registered queue, under the list's lock.
    static void for_each_queue(const std::function<void(audio_buffer_queue&)>& visit);

  private:
    mutable std::recursive_mutex mutex_;
    std::deque<std::shared_ptr<audio_buffer>> buffers_;
    // Frames of the front block already played.
    uint32_t front_offset_ = 0;
    uint64_t consumed_frames_ = 0;
    uint64_t consumed_source_frames_ = 0;
    channel_map input_map_;
    channel_map output_map_;
};

} // namespace krel::audio
