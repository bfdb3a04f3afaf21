#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace krel
{
class xml_stream;
}

namespace krel::media
{

// A frame-replacement job parameter's key in its three forms.
struct replace_frames_key
{
    std::string_view name;
    std::string_view open_tag;
    std::string_view close_tag;
};

// The nine keys of a frame-replacement job. Only the bare names are read;
// the tag forms exist for the shared header's sake.
namespace replace_frames_keys
{
inline constexpr replace_frames_key src_path{"src_path", "<src_path>", "</src_path>"};
inline constexpr replace_frames_key src_fr{"src_fr", "<src_fr>", "</src_fr>"};
inline constexpr replace_frames_key src_lb{"src_lb", "<src_lb>", "</src_lb>"};
inline constexpr replace_frames_key src_ub{"src_ub", "<src_ub>", "</src_ub>"};
inline constexpr replace_frames_key dest_path{"dest_path", "<dest_path>", "</dest_path>"};
inline constexpr replace_frames_key dest_fr{"dest_fr", "<dest_fr>", "</dest_fr>"};
inline constexpr replace_frames_key dest_lb{"dest_lb", "<dest_lb>", "</dest_lb>"};
inline constexpr replace_frames_key dest_ub{"dest_ub", "<dest_ub>", "</dest_ub>"};
inline constexpr replace_frames_key tmp_dir{"tmp_dir", "<tmp_dir>", "</tmp_dir>"};
} // namespace replace_frames_keys

// The type name of a frame-replacement task, the tag of its element.
inline constexpr std::string_view replace_frames_task_type = "media_task_replace_frames";

// A range of frames of one media file put in place of a range of another's.
struct replace_frames_parameters
{
    std::string tmp_dir;   // for the external process's intermediate files
    std::string dest_path; // the media whose frames are replaced
    std::string src_path;  // the media the frames come from
    double src_fr = 0.0;   // frames per second
    double dest_fr = 0.0;
    int32_t dest_duration = 0; // microseconds; the dialog's own, never written
    int32_t src_duration = 0;
    int32_t dest_lb = 0; // frame indices
    int32_t dest_ub = 0;
    int32_t src_lb = 0;
    int32_t src_ub = 0;
};

// Appends the nine parameters to the element as children: "tmp_dir",
// "dest_path", "src_path", "dest_lb", "dest_ub", "src_lb", "src_ub",
// "src_fr", "dest_fr"; integers in decimal, doubles as "%g".
void write_replace_frames_parameters(const replace_frames_parameters& parameters, xml_stream& parent);

// Reads each of the nine from the element's first child of its name; a
// missing child leaves the field as it was. A number's text that is empty or
// does not begin with a number reads 0; one beyond the field's range (the
// element may come from another server) takes the nearest limit.
void read_replace_frames_parameters(const xml_stream& task, replace_frames_parameters& parameters);

// The frame-replacement dialog's input modes, whose menu items have the ids
// `replace_frames_input_mode_item_id` + index.
inline constexpr std::array<std::string_view, 2> replace_frames_input_modes = {"Select : Timecodes",
                                                                               "Select : Frame indices"};
inline constexpr int32_t replace_frames_input_mode_item_id = 5;

} // namespace krel::media
