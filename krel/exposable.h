#pragma once

#include "krel/auto_parameter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace krel
{

// What the owner's callback is told about a parameter.
enum exposable_callback_event : int32_t
{
    value_changed = 0,
    parameter_added = 1,
    parameter_removed = 2,
};

// Base of objects that expose typed parameters by id. It owns its parameters;
// a two- or three-component float parameter covers its id and the next one or
// two, every other kind only its id.
class exposable
{
  public:
    using callback = std::function<void(auto_parameter*, exposable_callback_event)>;

    exposable() = default;
    exposable(const exposable&) = delete;
    exposable& operator=(const exposable&) = delete;
    virtual ~exposable();

    // The first parameter in list order whose covered ids contain `id`, or null.
    auto_parameter* find_parameter(int32_t id) const;

    // Store the value(s) when the parameter covering `id` is of exactly that
    // kind; with `notify`, the owner hears of it. Otherwise nothing changes.
    void set_bool(int32_t id, bool value, bool notify);
    void set_float(int32_t id, float x, bool notify);
    void set_float2(int32_t id, float x, float y, bool notify);
    void set_float3(int32_t id, float x, float y, float z, bool notify);

    // Calls the callback (when set) with find_parameter(id) and value_changed.
    void notify_change(int32_t id);

    // Appends a parameter (null is ignored) and tells the owner it was added.
    auto_parameter* add_parameter(std::unique_ptr<auto_parameter> parameter);
    // Destroys every parameter and empties the list.
    void clear_parameters();

    const std::vector<std::unique_ptr<auto_parameter>>& get_parameters() const { return parameters_; }
    void set_callback(callback on_change) { callback_ = std::move(on_change); }

  private:
    std::vector<std::unique_ptr<auto_parameter>> parameters_;
    callback callback_;
};

} // namespace krel
