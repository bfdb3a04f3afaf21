#pragma once

#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel::show
{

// One point of a parameter's curve: which parameter, when (relative to the
// clip's start), which value, the two ease handles and how the value travels
// to the next keyframe. A plain value; every setter marks the keyframe
// changed when the value differs from the one held.
class container_keyframe
{
  public:
    // A handle relative to its keyframe: x in frames, y in value units.
    struct handle
    {
        double x = 0.0;
        double y = 0.0;
        bool operator==(const handle&) const = default;
    };

    // How the value travels to the next keyframe; other values act as smooth.
    enum interpolation_kind : int32_t
    {
        linear = 0,
        smooth = 1,
        hold = 2,
    };

    // Handles which the keyframe editor is dragging.
    enum selected_handle_kind : int32_t
    {
        handle_none = 0,
        handle_ease_in = 1,
        handle_ease_out = 2,
    };

    // The parameter id of no parameter (also "all parameters" in clip operations).
    static constexpr int64_t no_parameter = 19;

    container_keyframe() = default;

    int64_t get_parameter_id() const { return parameter_id_; }
    void set_parameter_id(int64_t id);
    const timing::time& get_time() const { return time_; }
    void set_time(const timing::time& time);
    double get_value() const { return value_; }
    void set_value(double value);
    const std::string& get_text_value() const { return text_value_; }
    void set_text_value(const std::string& text);
    int32_t get_selected_handle() const { return selected_handle_; }
    void set_selected_handle(int32_t handle_kind);
    const handle& get_ease_in() const { return ease_in_; }
    void set_ease_in(const handle& ease_in);
    const handle& get_ease_out() const { return ease_out_; }
    void set_ease_out(const handle& ease_out);
    int32_t get_interpolation() const { return interpolation_; }
    void set_interpolation(int32_t interpolation);
    bool has_broken_handles() const { return broken_handles_; }
    void set_broken_handles(bool broken);
    bool is_selected() const { return selected_; }
    void set_selected(bool selected);
    bool is_default() const { return is_default_; }
    void set_default(bool is_default);
    bool is_changed() const { return changed_; }
    // Sets or clears the changed mark itself.
    void set_changed(bool changed) { changed_ = changed; }

    // The frame number of the time plus its hundredths: where the keyframe
    // lies between frames.
    static double fractional_frame(const timing::time& time);

    // Same whole microseconds, values closer than the double epsilon, same
    // text and parameter id; handles, interpolation and flags play no part.
    bool operator==(const container_keyframe& other) const;
    bool operator!=(const container_keyframe& other) const { return !(*this == other); }

  private:
    int64_t parameter_id_ = no_parameter;
    timing::time time_;
    double value_ = 0.0;
    std::string text_value_;
    int32_t selected_handle_ = handle_none;
    handle ease_in_{-1.0, 0.0};
    handle ease_out_{1.0, 0.0};
    int32_t interpolation_ = smooth;
    bool broken_handles_ = false;
    bool selected_ = false;
    bool is_default_ = false;
    bool changed_ = false;
};

// "<ck2>": the time as its frame number, the value with 12 significant digits
// (the precision stays on the stream), the text line, the parameter id, the
// handles (a component that is not finite as 0) and the interpolation.
void container_keyframe_xml_write(std::ostream& os, const container_keyframe& keyframe);
// Reads "<ck2>" or the older "<container_keyframe>" into the keyframe; fields
// the text does not name keep their values. A stream whose next token is
// neither is left where it was.
bool container_keyframe_xml_read(std::istream& is, container_keyframe& keyframe);

// The value between the earlier keyframe a and the later b at t (relative to
// the clip start); 0 when either is missing, a's value when they are equal.
// Linear: u = (ft - fa) / (fb - fa) (0 over an empty span), not clamped.
double interpolate_linear(const container_keyframe* a, const container_keyframe* b, const timing::time& t);
// Cubic through a's value, its ease-out height, b's ease-in height and b's
// value, u linear in time. Before a, and over a span of no frames, it holds
// a's value (b's once t has reached b's frame).
double interpolate_bezier(const container_keyframe* a, const container_keyframe* b, const timing::time& t);
// a's value until t is within 1e-6 frames of b's frame, then b's.
double interpolate_hold(const container_keyframe* a, const container_keyframe* b, const timing::time& t);
// The interpolation a and b choose: a's hold selects hold, both linear select
// linear, anything else the curve.
double interpolate_keyframes(const container_keyframe* a, const container_keyframe* b, const timing::time& t);

} // namespace krel::show
