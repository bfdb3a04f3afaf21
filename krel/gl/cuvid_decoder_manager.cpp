#include "krel/gl/cuvid_decoder_manager.h"

#include "krel/log_stream.h"
#include "krel/video/h264_hw_decoder_nvidia.h"

namespace krel::gl
{

cuvid_decoder_manager* cuvid_decoder_manager::instance()
{
    static cuvid_decoder_manager manager;
    return &manager;
}

cuvid_decoder_manager::decoder_ptr
cuvid_decoder_manager::get_decoder(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                   int32_t display_height, int32_t codec, bool alpha)
{
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if ((*it)->matches(coded_width, coded_height, display_width, display_height, codec, alpha))
        {
            decoder_ptr decoder = std::move(*it);
            idle_.erase(it);
            log_stream::debug() << "Cuvid Manager - Decoder recycled";
            return decoder;
        }
    if (factory_)
        return factory_(coded_width, coded_height, display_width, display_height, codec, alpha);
    return std::make_unique<video::h264_hw_decoder_nvidia>(coded_width, coded_height, display_width,
                                                           display_height, codec, alpha);
}

void cuvid_decoder_manager::release_decoder(decoder_ptr decoder)
{
    if (!decoder)
        return;
    std::lock_guard lock(mutex_);
    decoder->reset_position();
    idle_.push_back(std::move(decoder));
}

size_t cuvid_decoder_manager::get_idle_count() const
{
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void cuvid_decoder_manager::set_decoder_factory(decoder_factory factory)
{
    std::lock_guard lock(mutex_);
    idle_.clear();
    factory_ = std::move(factory);
}

} // namespace krel::gl
