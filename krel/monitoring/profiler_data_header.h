#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace krel::monitoring
{

// One node of a profiler hierarchy without values: the shape carried by
// header messages between servers and by the header file of a recording.
struct profiler_data_header
{
    bool active = true;
    // One path element, as the profiler names it (Windows-1252 bytes).
    std::string name;
    std::vector<std::shared_ptr<profiler_data_header>> children;
};

using profiler_data_header_ptr = std::shared_ptr<profiler_data_header>;

// Names travel in JSON as UTF-8; profiler names are Windows-1252 bytes (clip
// names among them), which the strict JSON writer refuses. Both conversions
// are exact for every byte, so ids hashed from the names stay the same.
std::string name_to_json(const std::string& name);
std::string name_from_json(const std::string& text);

// The node as JSON: "c" (the children in order, or null without children)
// and "n" (the name).
void write_header_json(const profiler_data_header& node, nlohmann::json& out);
// Deeper hierarchies are refused when read (no profiler nests regions so
// deep; a crafted text must not exhaust the reader's stack).
inline constexpr size_t max_header_depth = 1000;

// Reads a JSON node: an optional "n" (a string), an optional "a" (a boolean)
// and an optional "c" (an array of nodes, null counting as empty), appended
// to the node's children in order. Values of the wrong type throw the JSON
// library's exceptions.
void read_header_json(const nlohmann::json& in, profiler_data_header& node);

} // namespace krel::monitoring
