#include "krel/media/conversion_params.h"

namespace krel::media
{

std::string_view conversion_output_extension(int32_t codec)
{
    switch (codec)
    {
    case output_codec::vci_uncompressed:
    case output_codec::vci_compressed:
    case output_codec::vci_compressed_alpha:
        return ".vci";
    case output_codec::aci:
        return ".aci";
    case output_codec::mov:
        return ".mov";
    case output_codec::vc4:
        return ".vc4";
    case output_codec::mp4:
        return ".mp4";
    default:
        return {};
    }
}

} // namespace krel::media
