#include "app/orvane_utils.h"

#include "krel/krel_assert.h"
#include "krel/system/compression.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <zlib.h>

namespace krel
{

int32_t inflate_to_string(const std::string& input, std::string& output, uint8_t* work_buffer,
                          size_t chunk_size, bool raw, size_t limit)
{
    z_stream stream{};
    const int init = raw ? inflateInit2(&stream, -15) : inflateInit(&stream);
    if (init != Z_OK)
        return init;
    std::unique_ptr<uint8_t[]> owned;
    if (work_buffer == nullptr)
    {
        owned = std::make_unique<uint8_t[]>(chunk_size);
        work_buffer = owned.get();
    }
    const size_t start_size = output.size();
    size_t offset = 0;
    int ret = Z_OK;
    do
    {
        const size_t piece = std::min(chunk_size, input.size() - offset);
        if (piece == 0)
        {
            inflateEnd(&stream);
            return Z_BUF_ERROR;
        }
        stream.avail_in = static_cast<uInt>(piece);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
        offset += piece;
        do
        {
            stream.avail_out = static_cast<uInt>(chunk_size);
            stream.next_out = work_buffer;
            ret = inflate(&stream, Z_NO_FLUSH);
            report_assertion(ret != Z_STREAM_ERROR, "ret != (-2)", "orvane_utils", __LINE__);
            if (ret == Z_NEED_DICT)
                ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR)
            {
                inflateEnd(&stream);
                return ret;
            }
            const size_t produced = chunk_size - stream.avail_out;
            if (output.size() - start_size + produced > limit)
            {
                inflateEnd(&stream);
                return inflate_too_large;
            }
            output.append(reinterpret_cast<const char*>(work_buffer), produced);
        } while (stream.avail_out == 0 && ret != Z_STREAM_END);
    } while (ret != Z_STREAM_END);
    inflateEnd(&stream);
    return Z_OK;
}

std::string compress_message(int32_t code, const std::string& text)
{
    std::istringstream source(text);
    std::string compressed;
    if (system::compress_to_stream(source, compressed, 1, nullptr, project_chunk_size, false) != Z_OK)
        return {};
    return "8 " + std::to_string(code) + " " + compressed;
}

std::string read_all(std::istream& is)
{
    std::string text;
    char block[4096];
    while (is.read(block, sizeof block))
        text.append(block, sizeof block);
    text.append(block, static_cast<size_t>(is.gcount()));
    return text;
}

std::ifstream open_input_file(const std::string& path, std::ios::openmode mode)
{
    std::ifstream file(path, mode | std::ios::in);
    if (!file)
        std::cout << "error: \nunable to open file : " << path << std::endl;
    return file;
}

std::ofstream open_output_file(const std::string& path, std::ios::openmode mode)
{
    std::ofstream file(path, mode | std::ios::out);
    if (!file)
        std::cout << "error: \nunable to open file : " << path << std::endl;
    return file;
}

std::string open_tag_line(const std::string& name)
{
    return "<" + name + ">\n";
}

std::string close_tag_line(const std::string& name)
{
    return "</" + name + ">\n";
}

std::string replace_last(const std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return text + replacement;
    const size_t at = text.rfind(search);
    if (at == std::string::npos)
        return text;
    std::string result = text;
    result.replace(at, search.size(), replacement);
    return result;
}

} // namespace krel
