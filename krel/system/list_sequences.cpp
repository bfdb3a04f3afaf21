// The directory listing that finds image sequences.
#include "krel/file_utils.h"
#include "krel/media/media_file_type.h"
#include "krel/system/sequence_info.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

namespace krel::system
{

namespace
{

// The widest frame number that still fits 64 bits whatever its digits.
constexpr size_t max_digits = 19;

struct frame_name
{
    std::string base;
    uint64_t number = 0;
    size_t digits = 0;
    std::string extension;
};

bool parse_frame_name(const std::string& name, frame_name& out)
{
    const std::string extension = file_utils::get_extension(name);
    if (extension.empty() || media::get_media_kind_of_file(extension) != media::media_kind_image)
        return false;
    const std::string stem = name.substr(0, name.size() - extension.size());
    size_t first_digit = stem.size();
    while (first_digit > 0 && stem[first_digit - 1] >= '0' && stem[first_digit - 1] <= '9')
        --first_digit;
    const size_t digits = stem.size() - first_digit;
    if (digits == 0 || digits > max_digits || first_digit == 0)
        return false;
    out.base = stem.substr(0, first_digit);
    out.digits = digits;
    out.number = std::stoull(stem.substr(first_digit));
    out.extension = extension;
    return true;
}

} // namespace

std::vector<sequence_info> list_sequences(const std::string& directory)
{
    std::error_code error;
    std::filesystem::directory_iterator it(file_utils::to_native_path(directory), error);
    if (error)
        return {};
    // One range per naming scheme; merge_sequences would join single-frame
    // descriptions the same way, but a long sequence makes that quadratic.
    std::map<std::tuple<std::string, size_t, std::string>, std::pair<uint64_t, uint64_t>> ranges;
    for (; it != std::filesystem::directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        if (!it->is_regular_file(error))
            continue;
        frame_name name;
        if (!parse_frame_name(it->path().filename().string(), name))
            continue;
        const auto key = std::make_tuple(name.base, name.digits, name.extension);
        auto found = ranges.find(key);
        if (found == ranges.end())
            ranges.emplace(key, std::make_pair(name.number, name.number));
        else
        {
            found->second.first = std::min(found->second.first, name.number);
            found->second.second = std::max(found->second.second, name.number);
        }
    }
    std::vector<sequence_info> candidates;
    for (const auto& [key, range] : ranges)
        candidates.emplace_back(directory, std::get<0>(key), std::get<2>(key), range.second - range.first + 1,
                                range.first, std::get<1>(key));
    std::vector<sequence_info> sequences = merge_sequences(candidates);
    std::sort(sequences.begin(), sequences.end());
    return sequences;
}

} // namespace krel::system
