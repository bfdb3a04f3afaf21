// The current layer's picture saved as a PNG file for the media library.
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/log_stream.h"
#include "krel/picture.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"

#include <GL/glew.h>
#include <cstdio>
#include <vector>

namespace krel::show
{

namespace
{

// A layer name is the user's text: separators and ".." would put the file
// outside the snapshot folder.
std::string file_name_part(const std::string& name)
{
    std::string part;
    for (const char c : name)
        part += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    for (size_t at = part.find(".."); at != std::string::npos; at = part.find("..", at))
        part.replace(at, 2, "_");
    return part;
}

std::string two_digits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::string show_interface::save_current_layer_picture()
{
    sequence_interface& sequences = settings_.get_sequence_interface();
    sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    if (current == nullptr)
    {
        log_stream::warning("timeline") << "show_interface::save_current_layer_picture() : invalid sequence";
        return {};
    }
    layer* l = current->get_current_layer();
    if (l == nullptr)
        return {};
    const gl::texture_rectangle* texture = &l->get_output_texture();
    const std::shared_ptr<layer_container> clip = l->get_current_container();
    if (clip && clip->get_state().get_media_mode() == media_mode_header)
    {
        sub_sequence* s = current->get_current_sub_sequence();
        texture = s != nullptr ? &s->get_output_texture() : nullptr;
    }
    if (texture == nullptr || !texture->is_valid())
        return {};

    const int32_t w = texture->get_width();
    const int32_t h = texture->get_height();
    if (w <= 0 || h <= 0)
        return {};
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    gl::framebuffer reader(0, true);
    reader.bind();
    reader.attach_texture(*texture, 0, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    reader.unbind();

    const timing::date_time now = snapshot_now_ ? snapshot_now_() : timing::date_time(timing::date_time::now);
    const std::string name = "snapshot_" + file_name_part(l->get_name()) + "_" + std::to_string(now.year_) +
                             two_digits(now.month_) + two_digits(now.day_) + "_" + two_digits(now.hour_) +
                             two_digits(now.minute_) + two_digits(now.second_) + ".png";
    const std::string path = file_utils::make_path(
        directory_manager::instance()->get_directory(uint32_t(snapshot_directory_)), name);
    // Only a written file is offered for import: an event for a file that is
    // not there would import nothing and hide the failure.
    if (!picture_io::write_picture_file(path, w, h, 4, w * 4, pixels.data()))
        return {};
    if (snapshot_import_)
        snapshot_import_(path);
    return path;
}

} // namespace krel::show
