#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace krel::system
{

// A numbered series of still images in one folder, played as one clip: every
// file is base name + frame number (num_digits_ digits, zero-padded) +
// extension.
class sequence_info
{
  public:
    static constexpr uint64_t no_start = UINT64_MAX;
    // The widest frame number a file system can hold (2^64 - 1 has 20
    // digits); a description asking for more is not valid.
    static constexpr uint64_t max_num_digits = 20;

    sequence_info() = default;
    sequence_info(std::string directory, std::string base_name, std::string extension, uint64_t length,
                  uint64_t start, uint64_t num_digits);

    bool is_valid() const { return valid_; }
    // Empty when the description is not valid.
    std::string get_frame_file_name(uint64_t index) const;
    std::string get_frame_path(uint64_t index) const;
    // The sequence name followed by ".seq", valid or not.
    std::string get_seq_file_name() const;
    // The frame after the last one.
    uint64_t get_end() const { return sequence_start_ + sequence_length_; }

    bool operator==(const sequence_info& other) const;
    bool operator!=(const sequence_info& other) const { return !(*this == other); }
    bool operator<(const sequence_info& other) const;
    // Equal, or of one naming scheme (whatever their frame ranges).
    bool can_merge(const sequence_info& other) const;

    // The "sequence_info" element.
    void write_xml(std::ostream& stream) const;
    // Reads the element when it is next on the stream; otherwise consumes
    // nothing and changes nothing. False when the element was not there. A
    // digit count outside 0..max_num_digits is logged and leaves the
    // description invalid.
    bool read_xml(std::istream& stream);

    uint64_t sequence_length_ = 0;
    uint64_t sequence_start_ = no_start;
    uint64_t num_digits_ = 4;
    std::string directory_;
    std::string base_name_;
    std::string sequence_name_;
    std::string extension_;
    bool valid_ = false;

  private:
    void update_valid();
};

// Descriptions of one naming scheme merged into one spanning all their
// frames, in the order of their first member.
std::vector<sequence_info> merge_sequences(const std::vector<sequence_info>& candidates);

// The image sequences of a directory (not its sub-directories): files named
// base name + a run of digits + a picture extension (".jpg", ".jpeg",
// ".png", ".tga", ".tif", ".tiff", in any case) whose base names, digit
// counts and extensions agree form one sequence from the lowest number to
// the highest (missing numbers inside count as frames). Files without a base
// name before their number belong to none. Sorted by description.
std::vector<sequence_info> list_sequences(const std::string& directory);

} // namespace krel::system
