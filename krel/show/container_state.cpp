#include "krel/show/container_state.h"

#include "krel/color_correction_interface_impl.h"
#include "krel/log_stream.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/media_mode_names.h"
#include "krel/system/credential_store.h"

#include <sstream>

namespace krel::show
{

namespace
{

// The playback type set a clip's own engine starts with: the bits 8, 16 and 64.
constexpr int32_t clip_engine_play_types = 88;

std::unique_ptr<media::fx::stack_fx> copy_stack(const media::fx::stack_fx* source)
{
    if (source == nullptr)
        return nullptr;
    std::stringstream text;
    source->write(text);
    auto copy = std::make_unique<media::fx::stack_fx>();
    copy->read(text);
    return copy;
}

// A media name is written between "<mn2>" and a line "</mn2>": no line of it
// may be that closing line.
bool has_closing_line(const std::string& name)
{
    std::istringstream lines(name);
    std::string line;
    while (std::getline(lines, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "</mn2>")
            return true;
    }
    return false;
}

} // namespace

const std::string& get_media_mode_name(int32_t mode)
{
    return media_mode_name(mode);
}

shadow_session_state::shadow_session_state() : engine(std::make_unique<shadow_engine>())
{
    engine->reset();
    engine->set_play_types(clip_engine_play_types, true, true);
}

shadow_session_state::shadow_session_state(const shadow_session_state& other)
    : s_id(other.s_id), s_os(other.s_os), s_oe(other.s_oe), engine(std::make_unique<shadow_engine>())
{
    engine->copy_settings_from(*other.engine);
}

shadow_session_state& shadow_session_state::operator=(const shadow_session_state& other)
{
    if (&other == this)
        return *this;
    s_id = other.s_id;
    s_os = other.s_os;
    s_oe = other.s_oe;
    engine->clear_time_index();
    engine->copy_settings_from(*other.engine);
    return *this;
}

container_state::container_state()
    : color_correction(color_correction_interface::instance()->create_cc(color_correction_data::target_clip))
{
}

container_state::container_state(const container_state& other)
{
    copy_from(other);
    color_correction = color_correction_interface::instance()->create_cc(other.color_correction);
    fx_stack = copy_stack(other.fx_stack.get());
}

container_state& container_state::operator=(const container_state& other)
{
    if (&other == this)
        return *this;
    copy_from(other);
    color_correction_interface* cc = color_correction_interface::instance();
    cc->destroy_cc(color_correction);
    color_correction = cc->create_cc(other.color_correction);
    fx_stack = copy_stack(other.fx_stack.get());
    return *this;
}

container_state::~container_state()
{
    if (color_correction)
        color_correction_interface::instance()->destroy_cc(color_correction);
}

void container_state::copy_from(const container_state& other)
{
    media_mode_ = other.media_mode_;
    cross_mix_duration = other.cross_mix_duration;
    auto_scroll_duration = other.auto_scroll_duration;
    fade_in_duration = other.fade_in_duration;
    fade_out_duration = other.fade_out_duration;
    auto_fade_factor = other.auto_fade_factor;
    preload = other.preload;
    media_name_ = other.media_name_;
    file_extension = other.file_extension;
    fs1 = other.fs1;
    fs2 = other.fs2;
    psoi = other.psoi;
    pd = other.pd;
    mlp = other.mlp;
    ci = other.ci;
    si = other.si;
    ii = other.ii;
    vri = other.vri;
    offset_start = other.offset_start;
    offset_end = other.offset_end;
    host_name = other.host_name;
    pid = other.pid;
    clip_color = other.clip_color;
    fx_graph = other.fx_graph;
    particle_system = other.particle_system;
    alpha_transfer = other.alpha_transfer;
    composition = other.composition;
    audio_playback = other.audio_playback;
    shadow_session = other.shadow_session;
    marker = other.marker;
    scheduler_playlist_id = other.scheduler_playlist_id;
    vrs = other.vrs;
    vra = other.vra;
    vrif = other.vrif;
    vrof = other.vrof;
    vcvcd = other.vcvcd;
    media_changed = other.media_changed;
    lip = other.lip;
    lop = other.lop;
    ld = other.ld;
    rate_stretch = other.rate_stretch;
    media_available = other.media_available;
    lfi = other.lfi;
    fixture_read_state = other.fixture_read_state;
}

void container_state::set_media_mode(int32_t mode)
{
    if (mode != media_mode_)
        media_changed = true;
    media_mode_ = mode;
    if (mode == media_mode_fx_stack)
    {
        fx_stack = std::make_unique<media::fx::stack_fx>();
        fx_stack->set_volumetric(false);
    }
    else
        fx_stack.reset();
}

bool container_state::set_media_name(const std::string& name)
{
    if (has_closing_line(name))
    {
        log_stream::warning("show")
            << "container_state : a media name may not hold the line \"</mn2>\"; the name "
               "is left unchanged.";
        return false;
    }
    if (name != media_name_)
        media_changed = true;
    media_name_ = name;
    return true;
}

std::string container_state::get_password() const
{
    return system::credential_store::instance()->get_password(host_name).value_or(std::string());
}

bool container_state::set_password(const std::string& password)
{
    return system::credential_store::instance()->set_password(host_name, password);
}

} // namespace krel::show
