#pragma once

// The calls of the CineForm library that the Media Foundation decoder
// makes, served by FFmpeg's "cfhd" decoder. Metadata calls do nothing here
// (the decoder has no settings of that kind). Decoded pictures are written
// bottom row first, as the library writes its RGB formats.

#include <cstddef>
#include <cstdint>

namespace krel::video::cfhd
{

using CFHD_Error = int32_t;
inline constexpr CFHD_Error CFHD_ERROR_OKAY = 0;
inline constexpr CFHD_Error CFHD_ERROR_INVALID_ARGUMENT = 1;
inline constexpr CFHD_Error CFHD_ERROR_OUTOFMEMORY = 2;
inline constexpr CFHD_Error CFHD_ERROR_BADFORMAT = 3;
inline constexpr CFHD_Error CFHD_ERROR_BADSAMPLE = 5;
inline constexpr CFHD_Error CFHD_ERROR_DECODE_FAILED = 8;

inline constexpr uint32_t CFHD_PIXEL_FORMAT_B64A = 0x62363461;
inline constexpr uint32_t CFHD_PIXEL_FORMAT_BGRA = 0x42475241;
inline constexpr uint32_t CFHD_PIXEL_FORMAT_RG24 = 0x52473234;

// Sample information asked for: the channel (eye) count of a sample.
inline constexpr int32_t CFHD_SAMPLE_INFO_CHANNELS = 1;

struct decoder;
struct metadata;

CFHD_Error CFHD_OpenDecoder(decoder** handle);
CFHD_Error CFHD_CloseDecoder(decoder* handle);
CFHD_Error CFHD_OpenMetadata(metadata** handle);
CFHD_Error CFHD_CloseMetadata(metadata* handle);

// Reads the picture size from the sample's header (its first bytes) and
// settles the output: the requested format, full resolution.
CFHD_Error CFHD_PrepareToDecode(decoder* handle, int32_t output_width, int32_t output_height, uint32_t format,
                                int32_t resolution, int32_t flags, const void* sample, size_t size,
                                int32_t* actual_width, int32_t* actual_height, uint32_t* actual_format);
CFHD_Error CFHD_GetPixelSize(uint32_t format, uint32_t* size);
CFHD_Error CFHD_GetImagePitch(int32_t width, uint32_t format, int32_t* pitch);
CFHD_Error CFHD_GetImageSize(int32_t width, int32_t height, uint32_t format, bool stereo, uint32_t* size);
CFHD_Error CFHD_GetSampleInfo(decoder* handle, const void* sample, size_t size, int32_t tag, uint32_t* value);
CFHD_Error CFHD_InitSampleMetadata(metadata* handle, const void* sample, size_t size);
CFHD_Error CFHD_SetActiveMetadata(decoder* decoder_handle, metadata* handle, uint32_t tag, uint32_t value);
// Decodes the sample into `output` (pitch bytes a row), in the prepared
// format and size.
CFHD_Error CFHD_DecodeSample(decoder* handle, const void* sample, size_t size, void* output, int32_t pitch);

} // namespace krel::video::cfhd
