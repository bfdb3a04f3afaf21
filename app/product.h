#pragma once

namespace velkran
{
// The product's name and version as the start-up, the status bar, the event
// log and the project document write them.
inline constexpr const char* product_name = "Velkran";
inline constexpr const char* version_text = "Velkran 11.5.13437";
inline constexpr int version_major = 11;
inline constexpr int version_minor = 5;
inline constexpr const char* build_number = "13437";
} // namespace velkran
