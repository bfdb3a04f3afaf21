#pragma once

#include "krel/krel_assert.h"

#include <cstdint>

namespace krel
{

// A small set of on/off flags addressed by bit index, with a range check on
// every access.
template <typename T = uint32_t>
class bit_field
{
public:
    bit_field() = default;
    explicit bit_field(T value) : value_(value) {}

    bool get_bit_value(uint8_t bit) const
    {
        if (!report_assertion(bit < (int)sizeof(T) * 8, "bit < (int)sizeof( type ) * 8", "krel/bit_field", __LINE__,
                              "bit_field::get_bit_value : invalid bit index"))
            return false;
        return (value_ >> bit) & T(1);
    }

    void set_bit_value(uint8_t bit, bool value)
    {
        if (!report_assertion(bit < (int)sizeof(T) * 8, "bit < (int)sizeof( type ) * 8", "krel/bit_field", __LINE__,
                              "bit_field::set_bit_value : invalid bit index"))
            return;
        if (value)
            value_ |= T(T(1) << bit);
        else
            value_ &= T(~(T(1) << bit));
    }

    // Reads a bit and clears it; returns the former value.
    bool get_and_clear_bit(uint8_t bit)
    {
        const bool was = get_bit_value(bit);
        set_bit_value(bit, false);
        return was;
    }

    void set_bit(uint8_t bit) { set_bit_value(bit, true); }

    void set_bits(uint8_t first, uint8_t second)
    {
        set_bit_value(first, true);
        set_bit_value(second, true);
    }

    T get_value() const { return value_; }
    void set_value(T value) { value_ = value; }

    bool operator==(const bit_field& other) const { return value_ == other.value_; }

private:
    T value_ = 0;
};

} // namespace krel
