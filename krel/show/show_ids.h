#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace krel::show
{

// Ids of sequences, sub-sequences, layers, clips and regions, and the
// counters that hand them out, are 0 to this when read from a text.
inline constexpr int32_t largest_show_id = 2147483646;

inline bool is_valid_show_id(int64_t id)
{
    return id >= 0 && id <= largest_show_id;
}

// A new id from a counter: its absolute value, and the counter moves on. A
// counter is never negated at its minimum nor moved past its maximum: an
// exhausted counter stays there (reported).
int32_t take_show_id(int32_t& counter);
int32_t take_show_id(std::atomic<int32_t>& counter);

// A counter read from a text, given the largest id in use (-1 for none): one
// in 0 .. largest_show_id is kept, raised above the largest id in use when
// it is not already; any other is reported under the name and replaced by
// one above the largest id in use, at least 1.
int32_t checked_id_counter(int64_t value, int32_t largest_in_use, const std::string& name);

// Makes the ids of a list unique, walking it in order: the counter is raised
// above every valid id seen, and an id that is out of range or already taken
// gets a new one from the counter.
class id_repair
{
  public:
    explicit id_repair(int32_t& counter) : counter_(counter) {}
    // The id the item keeps or gets.
    int32_t repair(int32_t id);

  private:
    int32_t& counter_;
    int32_t largest_ = -1;
    std::unordered_set<int32_t> seen_;
};

} // namespace krel::show
