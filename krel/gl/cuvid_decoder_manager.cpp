#include "krel/gl/cuvid_decoder_manager.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/video/h264_hw_decoder_nvidia.h"

#include <charconv>

namespace krel::gl
{

namespace
{

constexpr int toggle_dev_mode_debug = 44;

// The shortest decimal text that reads back as the same double.
std::string shortest_text(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

} // namespace

cuvid_decoder_manager::cuvid_decoder_manager() = default;

cuvid_decoder_manager::~cuvid_decoder_manager()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    idle_.clear();
}

cuvid_decoder_manager::decoder_ptr
cuvid_decoder_manager::get_decoder(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                   int32_t display_height, int32_t codec, bool alpha)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if ((*it)->matches(coded_width, coded_height, display_width, display_height, codec, alpha))
        {
            decoder_ptr decoder = std::move(*it);
            idle_.erase(it);
            log_stats("Cuvid Manager - Decoder recycled");
            return decoder;
        }
    decoder_ptr decoder =
        factory_ ? factory_(coded_width, coded_height, display_width, display_height, codec, alpha)
                 : std::make_unique<video::h264_hw_decoder_nvidia>(coded_width, coded_height, display_width,
                                                                   display_height, codec, alpha);
    ++total_;
    log_stats("Cuvid Manager - Decoder created");
    return decoder;
}

void cuvid_decoder_manager::release_decoder(decoder_ptr decoder)
{
    if (!decoder)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (destroyed_.load())
        decoder.reset();
    else
    {
        decoder->reset_position();
        idle_.push_back(std::move(decoder));
    }
    log_stats("Cuvid Manager - Decoder released");
}

void cuvid_decoder_manager::update()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const uint64_t limit = gib_to_bytes(config_singleton::instance()->get_h264_max_size());
    uint64_t size = get_pooled_size();
    // A decoder that never decoded counts no bytes but still holds a thread
    // and a GL context: a limit of 0 lets none stay.
    while (!idle_.empty() && (limit < size || limit == 0))
    {
        const uint64_t bytes = idle_.front()->get_memory_size();
        idle_.pop_front();
        if (total_ > 0)
            --total_;
        log_stats("Cuvid Manager - Decoder destroyed");
        size -= std::min(size, bytes);
    }
}

void cuvid_decoder_manager::destroy_all()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    idle_.clear();
    log_stats("Cuvid Manager - All decoders destroyed");
    destroyed_ = true;
}

uint64_t cuvid_decoder_manager::get_pooled_size() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uint64_t size = 0;
    for (const decoder_ptr& decoder : idle_)
        size += decoder->get_memory_size();
    return size;
}

size_t cuvid_decoder_manager::get_idle_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return idle_.size();
}

uint64_t cuvid_decoder_manager::get_total_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return total_;
}

void cuvid_decoder_manager::log_stats(const std::string& text) const
{
    if (!config_singleton::instance()->get_toggle(toggle_dev_mode_debug))
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_stream::info() << text
                       << " - Size : " << shortest_text(double(get_pooled_size()) / double(bytes_per_gb_))
                       << " GB - Count : " << idle_.size() << " Total Count : " << total_;
}

void cuvid_decoder_manager::set_decoder_factory(decoder_factory factory)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    idle_.clear();
    factory_ = std::move(factory);
}

} // namespace krel::gl
