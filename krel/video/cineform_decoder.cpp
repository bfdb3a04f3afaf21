#include "krel/video/cineform_decoder.h"

#include "krel/video/mf_source_reader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace krel::video::cfhd
{

struct decoder
{
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> scratch;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t format = 0;
};

struct metadata
{
};

namespace
{

AVPixelFormat output_format(uint32_t format)
{
    switch (format)
    {
    case CFHD_PIXEL_FORMAT_RG24:
        return AV_PIX_FMT_BGR24;
    case CFHD_PIXEL_FORMAT_BGRA:
        return AV_PIX_FMT_BGRA;
    case CFHD_PIXEL_FORMAT_B64A:
        return AV_PIX_FMT_RGBA64BE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// A header value of the sample (big-endian tag and value pairs); -1 when
// the first bytes do not hold it.
int32_t header_value(const uint8_t* bytes, size_t size, uint16_t tag)
{
    for (size_t i = 0; i + 4 <= size; i += 4)
        if ((bytes[i] << 8 | bytes[i + 1]) == tag)
            return bytes[i + 2] << 8 | bytes[i + 3];
    return -1;
}

} // namespace

CFHD_Error CFHD_OpenDecoder(decoder** handle)
{
    if (!handle)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_CFHD);
    if (!codec)
        return CFHD_ERROR_BADFORMAT;
    auto* d = new decoder;
    d->codec = avcodec_alloc_context3(codec);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->codec || !d->packet || !d->frame || avcodec_open2(d->codec, codec, nullptr) < 0)
    {
        CFHD_CloseDecoder(d);
        return CFHD_ERROR_OUTOFMEMORY;
    }
    *handle = d;
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_CloseDecoder(decoder* handle)
{
    if (!handle)
        return CFHD_ERROR_INVALID_ARGUMENT;
    sws_freeContext(handle->scaler);
    av_frame_free(&handle->frame);
    av_packet_free(&handle->packet);
    avcodec_free_context(&handle->codec);
    delete handle;
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_OpenMetadata(metadata** handle)
{
    if (!handle)
        return CFHD_ERROR_INVALID_ARGUMENT;
    *handle = new metadata;
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_CloseMetadata(metadata* handle)
{
    delete handle;
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_PrepareToDecode(decoder* handle, int32_t, int32_t, uint32_t format, int32_t, int32_t,
                                const void* sample, size_t size, int32_t* actual_width,
                                int32_t* actual_height, uint32_t* actual_format)
{
    if (!handle || !sample || output_format(format) == AV_PIX_FMT_NONE)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(sample);
    const int32_t width = header_value(bytes, size, 20);
    const int32_t height = header_value(bytes, size, 21);
    if (width <= 0 || height <= 0)
        return CFHD_ERROR_BADSAMPLE;
    handle->width = width;
    handle->height = height;
    handle->format = format;
    if (actual_width)
        *actual_width = width;
    if (actual_height)
        *actual_height = height;
    if (actual_format)
        *actual_format = format;
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_GetPixelSize(uint32_t format, uint32_t* size)
{
    if (!size)
        return CFHD_ERROR_INVALID_ARGUMENT;
    switch (format)
    {
    case CFHD_PIXEL_FORMAT_RG24:
        *size = 3;
        return CFHD_ERROR_OKAY;
    case CFHD_PIXEL_FORMAT_BGRA:
        *size = 4;
        return CFHD_ERROR_OKAY;
    case CFHD_PIXEL_FORMAT_B64A:
        *size = 8;
        return CFHD_ERROR_OKAY;
    default:
        return CFHD_ERROR_BADFORMAT;
    }
}

CFHD_Error CFHD_GetImagePitch(int32_t width, uint32_t format, int32_t* pitch)
{
    uint32_t pixel = 0;
    if (!pitch || width < 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const CFHD_Error e = CFHD_GetPixelSize(format, &pixel);
    if (e != CFHD_ERROR_OKAY)
        return e;
    *pitch = width * int32_t(pixel);
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_GetImageSize(int32_t width, int32_t height, uint32_t format, bool stereo, uint32_t* size)
{
    int32_t pitch = 0;
    if (!size || height < 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const CFHD_Error e = CFHD_GetImagePitch(width, format, &pitch);
    if (e != CFHD_ERROR_OKAY)
        return e;
    *size = uint32_t(pitch) * uint32_t(height) * (stereo ? 2u : 1u);
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_GetSampleInfo(decoder* handle, const void* sample, size_t, int32_t tag, uint32_t* value)
{
    if (!handle || !sample || !value || tag != CFHD_SAMPLE_INFO_CHANNELS)
        return CFHD_ERROR_INVALID_ARGUMENT;
    *value = 1; // the decoder knows no stereo samples
    return CFHD_ERROR_OKAY;
}

CFHD_Error CFHD_InitSampleMetadata(metadata* handle, const void*, size_t)
{
    return handle ? CFHD_ERROR_OKAY : CFHD_ERROR_INVALID_ARGUMENT;
}

CFHD_Error CFHD_SetActiveMetadata(decoder* decoder_handle, metadata* handle, uint32_t, uint32_t)
{
    return decoder_handle && handle ? CFHD_ERROR_OKAY : CFHD_ERROR_INVALID_ARGUMENT;
}

CFHD_Error CFHD_DecodeSample(decoder* handle, const void* sample, size_t size, void* output, int32_t pitch)
{
    if (!handle || !sample || size == 0 || !output || handle->width <= 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const AVPixelFormat target = output_format(handle->format);
    uint32_t pixel = 0;
    CFHD_GetPixelSize(handle->format, &pixel);
    if (pitch < handle->width * int32_t(pixel))
        return CFHD_ERROR_INVALID_ARGUMENT;
    av_packet_unref(handle->packet);
    if (av_new_packet(handle->packet, int(size)) < 0)
        return CFHD_ERROR_OUTOFMEMORY;
    std::memcpy(handle->packet->data, sample, size);
    if (avcodec_send_packet(handle->codec, handle->packet) < 0 ||
        avcodec_receive_frame(handle->codec, handle->frame) < 0)
        return CFHD_ERROR_DECODE_FAILED;
    const int w = handle->frame->width;
    const int h = handle->frame->height;
    if (w != handle->width || h != handle->height)
    {
        av_frame_unref(handle->frame);
        return CFHD_ERROR_BADSAMPLE;
    }
    handle->scaler =
        sws_getCachedContext(handle->scaler, w, h, AVPixelFormat(handle->frame->format), w, h, target,
                             mf::source_reader::get_scale_flags(), nullptr, nullptr, nullptr);
    if (!handle->scaler)
    {
        av_frame_unref(handle->frame);
        return CFHD_ERROR_DECODE_FAILED;
    }
    const size_t row = size_t(w) * pixel;
    handle->scratch.resize(row * size_t(h));
    uint8_t* planes[4] = {handle->scratch.data()};
    int strides[4] = {int(row)};
    sws_scale(handle->scaler, handle->frame->data, handle->frame->linesize, 0, h, planes, strides);
    av_frame_unref(handle->frame);
    // Bottom row first; "b64a" keeps alpha first.
    auto* out = static_cast<uint8_t*>(output);
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* in = handle->scratch.data() + size_t(h - 1 - y) * row;
        uint8_t* line = out + size_t(y) * size_t(pitch);
        if (handle->format != CFHD_PIXEL_FORMAT_B64A)
        {
            std::memcpy(line, in, row);
            continue;
        }
        for (int x = 0; x < w; ++x, in += 8, line += 8)
        {
            line[0] = in[6];
            line[1] = in[7];
            std::memcpy(line + 2, in, 6);
        }
    }
    return CFHD_ERROR_OKAY;
}

} // namespace krel::video::cfhd
