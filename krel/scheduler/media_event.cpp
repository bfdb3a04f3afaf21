#include "krel/scheduler/media_event.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/media/media_system.h"
#include "krel/media/player_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "krel/xml_utils.h"

#include <GL/glew.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ostream>

namespace krel::scheduler
{
namespace
{

constexpr int32_t vci_threaded_pbo_toggle = 30;
constexpr int32_t video_kind = 2;
// One stamp for all media events: the missing-file warning at most every 20 s.
std::atomic<int64_t> last_missing_warning{-1};

} // namespace

media_event::media_event(media::media_system* system)
    : player_(std::make_unique<media::player>(true)), media_system_(system),
      texture_(std::make_unique<gl::texture_rectangle>(true))
{
    duration = timing::time(0, 0, 10, 0);
    changed.emit();
}

media_event::~media_event()
{
    texture_.reset();
    player_.reset();
}

void media_event::set_loop_count(int64_t count)
{
    loop_count_ = int32_t(std::clamp<int64_t>(count, 1, max_loop_count));
}

void media_event::set_play_mode(int32_t mode)
{
    if (mode >= play_loop && mode <= play_ping_pong)
        play_mode_ = mode;
}

timing::time media_event::get_duration() const
{
    if (media_system_ == nullptr)
        return duration;
    const auto& library = media_system_->get_library();
    if (!library.has_media(name))
        return duration;
    const media::media item = library.get_media(name);
    if (item.get_media_kind() != video_kind)
        return duration;
    timing::time result = item.get_duration();
    if (play_mode_ != play_once)
        result.set_milliseconds(result.get_milliseconds() * loop_count_);
    return result;
}

int64_t media_event::target_frame() const
{
    const double rate = player_ ? player_->get_frame_rate() : 0.0;
    const double default_rate = double(timing::time::get_default_frame_rate());
    return int64_t(rate * 1000.0 / default_rate * double(frames_of(position)));
}

double media_event::get_fade_factor() const
{
    return fade_factor(position, get_duration(), fade_in, fade_out);
}

bool media_event::prepare_player()
{
    if (media_system_ == nullptr)
        return false;
    auto& library = media_system_->get_library();
    const media::media item = library.find_media_resolving_preferred(name, true);
    if (item.get_name().empty() || item.get_media_kind() == -1)
    {
        const int64_t now = timing::get_time_ms();
        const int64_t last = last_missing_warning.load();
        if (last < 0 || now - last >= 19999)
        {
            last_missing_warning.store(now);
            log_manager::instance()->add_message(
                "Could not find media file : " + name +
                    "\n(Note: This issue may have been triggered several times.)",
                log_level_warning, "", timing::date_time(timing::date_time::now), "");
        }
        player_->close();
        return false;
    }
    const std::string path = item.get_full_path();
    if (player_->is_open() && player_->get_file_path(true) == path)
        return true;
    if (!library.is_media_busy(item.get_name()))
    {
        const bool threaded_upload = config_singleton::instance()->get_toggle(vci_threaded_pbo_toggle);
        if (player_->open(path, false, true, threaded_upload))
            return true;
    }
    player_->close();
    return false;
}

void media_event::trigger(const timing::time& local_position)
{
    if (!prepare_player())
        return;
    position = local_position;
    if (auto decoder = player_->get_decoder())
        player_->set_loop_mode(play_mode_);
    player_->set_frame(target_frame(), true);
    player_->set_speed(1.0);
}

void media_event::stop()
{
    position = timing::time(-1.0);
    player_->close();
    texture_->reset_shared_data();
}

void media_event::draw(unsigned, unsigned, float opacity)
{
    if (!player_ || !player_->is_open())
        return;
    {
        // The player draws the frame through its own framebuffer, programs
        // and blend state; the fade below needs the caller's back.
        GLint program = 0, draw_buffer = 0, read_buffer = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_buffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_buffer);
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        player_->render(*texture_, int32_t(target_frame()), 0.0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        glUseProgram(GLuint(program));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_buffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_buffer));
    }
    if (!texture_->is_valid())
        return;
    glColor4f(1.0f, 1.0f, 1.0f, float(opacity * get_fade_factor()));
    texture_->draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
}

void media_event::write(std::ostream& os) const
{
    os << "<media_event>\n";
    write_base(os);
    xml_writer writer(os);
    writer.write_tag("loop_count", loop_count_);
    writer.write_tag("play_mode", play_mode_);
    os << "</media_event>\n";
}

void media_event::read(std::istream& is)
{
    xml_reader reader(is);
    int32_t loops = loop_count_, mode = play_mode_;
    base_times times{duration, fade_in, fade_out};
    reader.read_element("media_event",
                        [&]
                        {
                            reader.add_handler("scheduler_event", [&] { bind_base(reader, times); });
                            reader.add_checked_int_handler("loop_count", loops);
                            reader.add_checked_int_handler("play_mode", mode);
                        });
    apply_base_times(times);
    set_loop_count(loops);
    set_play_mode(mode);
}

} // namespace krel::scheduler
