#include "krel/video/prores_decoder.h"

#include "krel/video/mf_source_reader.h"
#include "krel/video/picture_scaler.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace krel::video
{

struct prores_decoder::impl
{
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    picture_scaler scaler;
    std::vector<uint8_t> rgba;

    ~impl()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

prores_decoder::prores_decoder(int32_t thread_count)
    : impl_(std::make_unique<impl>()), thread_count_(thread_count)
{
    impl_->packet = av_packet_alloc();
    impl_->frame = av_frame_alloc();
}

bool prores_decoder::open_codec()
{
    if (impl_->codec)
        return true;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    if (!decoder)
        return false;
    impl_->codec = avcodec_alloc_context3(decoder);
    if (!impl_->codec)
        return false;
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    impl_->codec->thread_count = std::clamp(thread_count_ > 0 ? thread_count_ : processors, 1, 64);
    impl_->codec->thread_type = FF_THREAD_SLICE;
    // The tag as a file stores it: first character in the lowest byte.
    impl_->codec->codec_tag =
        (codec_tag_ >> 24) | (codec_tag_ >> 8 & 0xff00) | (codec_tag_ << 8 & 0xff0000) | (codec_tag_ << 24);
    if (avcodec_open2(impl_->codec, decoder, nullptr) < 0)
        avcodec_free_context(&impl_->codec);
    return impl_->codec != nullptr;
}

prores_decoder::~prores_decoder() = default;

uint32_t prores_decoder::get_bytes_per_row(int32_t width, uint32_t pixel_format)
{
    if (pixel_format != prores_format_b64a || width <= 0)
        return 0;
    return (uint32_t(width) + 15u) / 16u * 16u * 8u;
}

int32_t prores_decoder::decode_frame(const uint8_t* data, size_t size, const prores_pixel_buffer& target)
{
    impl& s = *impl_;
    if (!open_codec() || !data || size == 0 || !target.base_address ||
        target.pixel_format != prores_format_b64a)
        return -1;
    if (target.bytes_per_row < uint32_t(target.width) * 8u)
        return -1;
    av_packet_unref(s.packet);
    if (av_new_packet(s.packet, int(size)) < 0)
        return -1;
    std::memcpy(s.packet->data, data, size);
    if (avcodec_send_packet(s.codec, s.packet) < 0 || avcodec_receive_frame(s.codec, s.frame) < 0)
        return -1;
    const int w = s.frame->width;
    const int h = s.frame->height;
    if (w != target.width || h != target.height)
    {
        av_frame_unref(s.frame);
        return -1;
    }
    // The matrix and range by the rule every conversion of a decoded
    // picture follows (tagged, or by its size when untagged).
    const mf::yuv_encoding encoding =
        mf::resolve_ffmpeg_encoding(s.frame->colorspace, s.frame->color_range, uint32_t(h));
    const size_t row = size_t(w) * 8;
    s.rgba.resize(row * size_t(h));
    if (!s.scaler.convert(s.frame, AV_PIX_FMT_RGBA64BE, encoding.matrix, encoding.full_range, s.rgba.data(),
                          int(s.rgba.size())))
    {
        av_frame_unref(s.frame);
        return -1;
    }
    av_frame_unref(s.frame);
    // RGBA to ARGB, each 16-bit value staying big-endian; rows split over
    // the processors.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* in = s.rgba.data() + size_t(y) * row;
        uint8_t* out = target.base_address + size_t(y) * target.bytes_per_row;
        for (int x = 0; x < w; ++x, in += 8, out += 8)
        {
            out[0] = in[6];
            out[1] = in[7];
            std::memcpy(out + 2, in, 6);
        }
    }
    return 0;
}

} // namespace krel::video
