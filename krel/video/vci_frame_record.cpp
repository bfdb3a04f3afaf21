#include "krel/video/vci_frame_record.h"

#include "krel/log_stream.h"
#include "krel/system/win32/file_stream_win32_impl.h"

namespace krel::video
{

bool read_vci_frame_record(system::ifile_stream_base& stream, uint64_t offset, vci_frame_record& record)
{
    const uint64_t size = stream.size();
    constexpr uint64_t fixed = sizeof(vci_frame_record_header);
    if (offset > size || size - offset < fixed)
    {
        log_stream::error() << "vci frame record at " << offset << " passes the end of the data file ("
                            << size << " bytes)";
        return false;
    }
    stream.clear();
    stream.seekg(offset);
    stream.read(&record.header, fixed);
    if (stream.gcount() != fixed)
    {
        log_stream::error() << "vci frame record at " << offset << " could not be read";
        return false;
    }
    const uint64_t data = record.header.bitstream_data_length;
    const uint64_t slices = record.header.num_slices;
    const uint64_t left = size - offset - fixed;
    // Both lengths are 32-bit, so their sum cannot overflow 64 bits.
    if (data + slices * sizeof(uint32_t) > left || slices == 0 || data == 0)
    {
        log_stream::error() << "vci frame record at " << offset << " claims " << data << " bytes of "
                            << slices << " slices beyond the end of the data file";
        return false;
    }
    record.bitstream.resize(size_t(data));
    record.slice_offsets.resize(size_t(slices));
    stream.read(record.bitstream.data(), data);
    const bool bitstream_read = stream.gcount() == data;
    stream.read(record.slice_offsets.data(), slices * sizeof(uint32_t));
    if (!bitstream_read || stream.gcount() != slices * sizeof(uint32_t))
    {
        log_stream::error() << "vci frame record at " << offset << " could not be read";
        return false;
    }
    for (const uint32_t slice : record.slice_offsets)
        if (slice >= data)
        {
            log_stream::error() << "vci frame record at " << offset << " has a slice offset " << slice
                                << " outside its " << data << " bytes";
            return false;
        }
    return true;
}

} // namespace krel::video
