#pragma once

#include "krel/color/colorspaces_impl.h"
#include "krel/math/vector.h"
#include "krel/pixel_format.h"
#include "krel/system/sequence_info.h"
#include "krel/timing/date_time.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace krel
{

// The codec of a media file, as the media library names it (integer code).
enum video_codec : int32_t
{
    video_codec_unknown = 0,
};

// One value of a media item's property, of one of twelve value types, with a
// text form that the media library stores (so it must read back unchanged in
// later versions), a copy and an order for sorting.
class property_base
{
  public:
    // One per value type, compared for equality only.
    using type_id = const void*;

    virtual std::string to_string() const = 0;
    virtual void from_string(const std::string& text) = 0;
    virtual std::shared_ptr<property_base> clone() const = 0;
    // True when this value sorts before other's; false (reported) when the
    // two hold different value types.
    virtual bool less(const property_base& other) const = 0;
    virtual ~property_base() = default;

    type_id get_type_id() const { return type_id_; }

    // Typed access: the value when the property holds a T, else a shared
    // default of T (read only) and a report, once per type and process.
    template <typename T> const T& get_value() const;
    template <typename T> T& get_value();
    template <typename T> void set_value(const T& value);

  protected:
    explicit property_base(type_id id) : type_id_(id) {}
    property_base(const property_base&) = default;
    property_base& operator=(const property_base&) = default;

    type_id type_id_;
};

// The identity of a value type: the address of one tag object per type.
template <typename T> inline const char property_type_tag = 0;

template <typename T> class property : public property_base
{
  public:
    property() : property_base(&property_type_tag<T>) {}
    explicit property(const T& value) : property_base(&property_type_tag<T>), value_(value) {}

    std::string to_string() const override;
    void from_string(const std::string& text) override;
    std::shared_ptr<property_base> clone() const override { return std::make_shared<property<T>>(*this); }
    bool less(const property_base& other) const override;

    T& value() { return value_; }
    const T& value() const { return value_; }

  private:
    T value_{};
};

namespace property_detail
{
// Reports a typed access of the wrong type, once per type, getter and setter.
void report_invalid_type(bool getter, const void* type);
bool check_same_type(const property_base& a, const property_base& b);
template <typename T> const T& default_value()
{
    static const T value{};
    return value;
}
} // namespace property_detail

template <typename T> const T& property_base::get_value() const
{
    if (type_id_ == &property_type_tag<T>)
        return static_cast<const property<T>*>(this)->value();
    property_detail::report_invalid_type(true, &property_type_tag<T>);
    return property_detail::default_value<T>();
}

template <typename T> T& property_base::get_value()
{
    if (type_id_ == &property_type_tag<T>)
        return static_cast<property<T>*>(this)->value();
    property_detail::report_invalid_type(true, &property_type_tag<T>);
    // Callers only read the shared default.
    return const_cast<T&>(property_detail::default_value<T>());
}

template <typename T> void property_base::set_value(const T& value)
{
    if (type_id_ == &property_type_tag<T>)
        static_cast<property<T>*>(this)->value() = value;
    else
        property_detail::report_invalid_type(false, &property_type_tag<T>);
}

using property_u32 = property<uint32_t>;
using property_double = property<double>;
using property_date_time = property<timing::date_time>;
using property_text = property<std::string>;
using property_size = property<math::vector<2, int>>;
using property_sequence_info = property<system::sequence_info>;
using property_time = property<timing::time>;
using property_pixel_format = property<pixel_format>;
using property_primaries = property<color_correction::primaries>;
using property_video_codec = property<video_codec>;
using property_u64 = property<uint64_t>;
using property_bool = property<bool>;

extern template class property<uint32_t>;
extern template class property<double>;
extern template class property<timing::date_time>;
extern template class property<std::string>;
extern template class property<math::vector<2, int>>;
extern template class property<system::sequence_info>;
extern template class property<timing::time>;
extern template class property<pixel_format>;
extern template class property<color_correction::primaries>;
extern template class property<video_codec>;
extern template class property<uint64_t>;
extern template class property<bool>;

} // namespace krel
