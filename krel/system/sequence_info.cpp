#include "krel/system/sequence_info.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <list>
#include <tuple>

namespace krel::system
{

sequence_info::sequence_info(std::string directory, std::string base_name, std::string extension,
                             uint64_t length, uint64_t start, uint64_t num_digits)
    : sequence_length_(length), sequence_start_(start), num_digits_(num_digits),
      directory_(std::move(directory)), base_name_(std::move(base_name)), extension_(std::move(extension))
{
    sequence_name_ = base_name_;
    if (!sequence_name_.empty())
    {
        const char last = sequence_name_.back();
        if (last == '.' || last == '-' || last == '_')
            sequence_name_.pop_back();
    }
    update_valid();
}

void sequence_info::update_valid()
{
    valid_ = !directory_.empty() && !base_name_.empty() && !extension_.empty() && sequence_length_ != 0 &&
             sequence_start_ != no_start && num_digits_ <= max_num_digits;
}

std::string sequence_info::get_frame_file_name(uint64_t index) const
{
    if (!valid_)
        return {};
    std::string number = std::to_string(sequence_start_ + index);
    if (number.size() < num_digits_)
        number.insert(0, size_t(num_digits_ - number.size()), '0');
    return base_name_ + number + extension_;
}

std::string sequence_info::get_frame_path(uint64_t index) const
{
    if (!valid_)
        return {};
    return file_utils::make_path(directory_, get_frame_file_name(index));
}

std::string sequence_info::get_seq_file_name() const
{
    return sequence_name_ + ".seq";
}

bool sequence_info::operator==(const sequence_info& other) const
{
    return get_seq_file_name() == other.get_seq_file_name() && num_digits_ == other.num_digits_ &&
           directory_ == other.directory_ && extension_ == other.extension_ &&
           sequence_start_ == other.sequence_start_ && get_end() == other.get_end();
}

bool sequence_info::operator<(const sequence_info& other) const
{
    return std::forward_as_tuple(get_seq_file_name(), num_digits_, sequence_start_, get_end(), extension_,
                                 directory_) <
           std::forward_as_tuple(other.get_seq_file_name(), other.num_digits_, other.sequence_start_,
                                 other.get_end(), other.extension_, other.directory_);
}

bool sequence_info::can_merge(const sequence_info& other) const
{
    return *this == other ||
           (num_digits_ == other.num_digits_ && directory_ == other.directory_ &&
            base_name_ == other.base_name_ && get_seq_file_name() == other.get_seq_file_name() &&
            extension_ == other.extension_);
}

void sequence_info::write_xml(std::ostream& stream) const
{
    xml_writer writer(stream);
    stream << "<sequence_info>\n";
    writer.write_tag("sequence_length_", sequence_length_)
        .write_tag("sequence_start_", sequence_start_)
        .write_tag("num_digits_", num_digits_)
        .write_text_tag("directory_", directory_)
        .write_text_tag("base_name_", base_name_)
        .write_text_tag("sequence_name_", sequence_name_)
        .write_text_tag("extension_", extension_);
    stream << "</sequence_info>\n";
}

bool sequence_info::read_xml(std::istream& stream)
{
    xml_reader reader(stream);
    auto number = [&reader](uint64_t& destination)
    { return [&reader, &destination] { reader.stream() >> destination; }; };
    bool digits_in_range = true;
    const auto digits = [&]
    {
        // Read signed: "-1" must not become 2^64 - 1 zeros to pad with.
        long long read = 0;
        if (!(reader.stream() >> read) || read < 0 || uint64_t(read) > max_num_digits)
        {
            log_stream::error() << "sequence_info : frame numbers of " << read
                                << " digits cannot be named (0 to " << max_num_digits << ")";
            reader.stream().clear(reader.stream().rdstate() & ~std::ios::failbit);
            digits_in_range = false;
            return;
        }
        num_digits_ = uint64_t(read);
    };
    const bool found =
        reader.read_element("sequence_info",
                            [&]
                            {
                                reader.add_handler("sequence_length_", number(sequence_length_))
                                    .add_handler("sequence_start_", number(sequence_start_))
                                    .add_handler("num_digits_", digits)
                                    .add_value_handler("directory_", directory_)
                                    .add_value_handler("base_name_", base_name_)
                                    .add_value_handler("sequence_name_", sequence_name_)
                                    .add_value_handler("extension_", extension_);
                            });
    update_valid();
    valid_ = valid_ && digits_in_range;
    return found;
}

std::vector<sequence_info> merge_sequences(const std::vector<sequence_info>& candidates)
{
    if (candidates.size() <= 1)
        return candidates;
    std::vector<sequence_info> result;
    std::list<sequence_info> work(candidates.begin(), candidates.end());
    while (!work.empty())
    {
        sequence_info current = work.front();
        work.pop_front();
        for (auto it = work.begin(); it != work.end();)
        {
            if (!current.can_merge(*it))
            {
                ++it;
                continue;
            }
            const uint64_t start = std::min(current.sequence_start_, it->sequence_start_);
            const uint64_t end = std::max(current.get_end(), it->get_end());
            current = sequence_info(current.directory_, current.base_name_, current.extension_, end - start,
                                    start, current.num_digits_);
            it = work.erase(it);
        }
        result.push_back(std::move(current));
    }
    return result;
}

} // namespace krel::system
