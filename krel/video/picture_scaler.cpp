#include "krel/video/picture_scaler.h"

#include "krel/video/mf_source_reader.h"

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace krel::video
{

picture_scaler::~picture_scaler()
{
    reset();
}

picture_scaler::picture_scaler(picture_scaler&& other) noexcept : context_(other.context_), key_(other.key_)
{
    other.context_ = nullptr;
}

picture_scaler& picture_scaler::operator=(picture_scaler&& other) noexcept
{
    if (this != &other)
    {
        reset();
        context_ = other.context_;
        key_ = other.key_;
        other.context_ = nullptr;
    }
    return *this;
}

void picture_scaler::reset()
{
    sws_freeContext(context_);
    context_ = nullptr;
}

bool picture_scaler::convert(const AVFrame* source, int target_format, uint32_t matrix, bool full_range,
                             uint8_t* data, int size, int row_bytes)
{
    const std::array<int, 6> key = {source->width, source->height, source->format, target_format, int(matrix),
                                    full_range ? 1 : 0};
    if (!context_ || key != key_)
    {
        reset();
        context_ = sws_alloc_context();
        if (!context_)
            return false;
        av_opt_set_int(context_, "srcw", source->width, 0);
        av_opt_set_int(context_, "srch", source->height, 0);
        av_opt_set_int(context_, "src_format", source->format, 0);
        av_opt_set_int(context_, "dstw", source->width, 0);
        av_opt_set_int(context_, "dsth", source->height, 0);
        av_opt_set_int(context_, "dst_format", target_format, 0);
        av_opt_set_int(context_, "sws_flags", mf::source_reader::get_scale_flags(), 0);
        av_opt_set_int(context_, "threads", 0, 0); // a slice a processor
        if (sws_init_context(context_, nullptr, nullptr) < 0)
        {
            reset();
            return false;
        }
        int* inv_table = nullptr;
        int* table = nullptr;
        int in_full = 0, out_full = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(context_, &inv_table, &in_full, &table, &out_full, &brightness, &contrast,
                                 &saturation);
        const int* coefficients = sws_getCoefficients(mf::scaler_color_space(matrix));
        in_full = full_range ? 1 : 0;
        const AVPixFmtDescriptor* target = av_pix_fmt_desc_get(AVPixelFormat(target_format));
        if (target && !(target->flags & AV_PIX_FMT_FLAG_RGB))
            out_full = 0;
        sws_setColorspaceDetails(context_, coefficients, in_full, coefficients, out_full, brightness, contrast,
                                 saturation);
        key_ = key;
    }
    AVFrame* target = av_frame_alloc();
    if (!target)
        return false;
    target->format = target_format;
    target->width = source->width;
    target->height = source->height;
    // The caller's bytes as the target picture; they stay the caller's.
    target->buf[0] = av_buffer_create(data, size_t(size), [](void*, uint8_t*) {}, nullptr, 0);
    av_image_fill_arrays(target->data, target->linesize, data, AVPixelFormat(target_format), source->width,
                         source->height, 1);
    if (row_bytes > 0)
        target->linesize[0] = row_bytes;
    const bool converted = target->buf[0] && sws_scale_frame(context_, target, source) >= 0;
    av_frame_free(&target);
    return converted;
}

} // namespace krel::video
