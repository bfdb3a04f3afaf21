#pragma once

#include <cstdint>
#include <string>

namespace krel::system
{

// The standard yes-or-cancel question: a modal "Confirmation Box" of the
// toolkit, centred; returns at once. Confirming (Enter) sends an event with
// `id`, `string_id`, `i` = confirm_value and `b` true; cancelling (Escape) the
// same with cancel_value and `b` false. `fixed`: the box cannot be moved.
void show_confirmation_box(int32_t id, const std::string& string_id, const std::string& text,
                           int32_t confirm_value, int32_t cancel_value, const std::string& confirm_label,
                           const std::string& cancel_label, bool fixed);

} // namespace krel::system
