#include "krel/show/layer_impl.h"

#include "krel/media/media_file_decoder.h"
#include "krel/media/player_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/timing/clock.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <set>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/layer_impl";

std::unique_ptr<media::player> make_player()
{
    auto player = std::make_unique<media::player>(true);
    player->set_pixel_format(media::pixel_format_bgra);
    return player;
}

} // namespace

layer::layer(show_data* settings)
    : media_file_(make_player()), cross_media_file_(make_player()), preload_media_file_(make_player()),
      last_refresh_ms_(timing::get_precise_time()), settings_(settings)
{
}

layer::layer(std::string name, show_data* settings) : layer(settings)
{
    name_ = std::move(name);
}

layer::layer(copy_of, const layer& other) : layer(other.settings_)
{
    name_ = other.name_;
    id_ = other.id_;
    visible_ = other.visible_;
    hidden_ = other.hidden_;
    alpha_ = other.alpha_;
    for (const auto& clip : other.containers_)
        if (clip)
            add_container_copy(*clip);
}

layer::~layer()
{
    release_textures();
    media_file_.reset();
    cross_media_file_.reset();
    preload_.wait_idle();
    preload_media_file_.reset();
}

// ---------------------------------------------------------------- clips

void layer::add_container(std::shared_ptr<layer_container> clip)
{
    if (!clip)
        return;
    containers_.push_back(std::move(clip));
    sort_containers();
}

void layer::add_container_copy(const layer_container& clip)
{
    add_container(std::make_shared<layer_container>(clip));
}

void layer::remove_container(int32_t id)
{
    const auto found = std::find_if(containers_.begin(), containers_.end(),
                                    [id](const auto& clip) { return clip && clip->get_id() == id; });
    if (found != containers_.end())
        containers_.erase(found);
}

bool layer::contains_container(const std::shared_ptr<layer_container>& clip) const
{
    return clip && find_container(clip->get_id()) != nullptr;
}

std::shared_ptr<layer_container> layer::find_container(int32_t id) const
{
    for (const auto& clip : containers_)
        if (clip && clip->get_id() == id)
            return clip;
    return {};
}

std::shared_ptr<layer_container> layer::get_current_container() const
{
    // The per-frame lookups find the clip the update chose without a walk.
    if (current_container_index_ >= 0 && size_t(current_container_index_) < containers_.size())
    {
        const auto& hinted = containers_[size_t(current_container_index_)];
        if (hinted && hinted->get_id() == current_container_id_)
            return hinted;
    }
    return find_container(current_container_id_);
}

std::shared_ptr<layer_container> layer::find_container_at(const timing::time& t) const
{
    for (auto it = containers_.rbegin(); it != containers_.rend(); ++it)
    {
        const auto& clip = *it;
        if (!clip || !(t >= clip->get_start()))
            continue;
        if (t <= clip->get_start() + clip->get_duration() || clip->get_duration().is_zero())
            return clip;
        return {};
    }
    return {};
}

void layer::sort_containers()
{
    const size_t count = containers_.size();
    std::vector<int64_t> frames(count);
    for (size_t i = 0; i < count; ++i)
        frames[i] = containers_[i] ? containers_[i]->get_start().get_frame() : 0;
    // A list in order (the usual case: a load, an append at the end) makes
    // no exchange below, so one pass tells.
    bool ordered = true;
    for (size_t i = 1; i < count && ordered; ++i)
        ordered = frames[i - 1] <= frames[i];
    if (ordered)
        return;
    // Clips of equal start frames are never exchanged with each other, but
    // other exchanges move them: the resulting order is part of the show
    // (which of two clips is the newer one), so the exchange order is kept.
    for (size_t i = 0; i + 1 < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (frames[j] < frames[i])
            {
                std::swap(frames[i], frames[j]);
                std::swap(containers_[i], containers_[j]);
            }
}

void layer::deselect_all_containers()
{
    for (const auto& clip : containers_)
        if (clip)
            clip->set_selected(false);
}

// ---------------------------------------------------------------- current clip

int32_t layer::get_current_fx_source_1() const
{
    const auto clip = get_current_container();
    return clip ? clip->get_state().fs1 : -1;
}

int32_t layer::get_current_fx_source_2() const
{
    const auto clip = get_current_container();
    return clip ? clip->get_state().fs2 : -1;
}

bool layer::has_current_content() const
{
    const auto clip = get_current_container();
    return clip && clip->get_state().get_media_mode() != media_mode_empty;
}

bool layer::is_single_layer_clip() const
{
    return containers_.size() == 1 && containers_.front() &&
           containers_.front()->get_state().get_media_mode() == media_mode_header;
}

int64_t layer::get_player_value(bool raw) const
{
    return media_file_ && media_file_->is_open() ? media_file_->get_current_frame(raw) : -1;
}

int64_t layer::get_media_time_ms(bool raw) const
{
    if (!media_file_ || !media_file_->is_open() || !(media_file_->get_frame_rate() > 0.0))
        return -1;
    return static_cast<int64_t>(double(media_file_->get_current_frame(raw)) / media_file_->get_frame_rate() *
                                1000.0);
}

bool layer::is_free_run() const
{
    if (global_free_run())
        return true;
    const auto clip = get_current_container();
    return clip && clip->get_parameter_values().free_run;
}

// ---------------------------------------------------------------- hand-over

void layer::take_over(layer& other)
{
    if (&other == this)
        return;
    name_ = other.name_;
    id_ = other.id_;
    std::swap(current_container_id_, other.current_container_id_);
    std::swap(previous_container_id_, other.previous_container_id_);
    std::swap(current_container_index_, other.current_container_index_);
    lock_ = other.lock_;
    visible_ = other.visible_;
    hidden_ = other.hidden_;
    playback_speed_ = other.playback_speed_;
    alpha_ = other.alpha_;
    cross_start_ms_ = other.cross_start_ms_;
    rotation_start_ms_ = other.rotation_start_ms_;
    clock_offset_ms_ = other.clock_offset_ms_;
    cross_container_ = other.cross_container_;
    first_update_pending_ = other.first_update_pending_;
    clock_paused_ = other.clock_paused_;
    active_ = other.active_;
    settings_ = other.settings_;
    texture_ready_ = false;
    containers_ = other.containers_;
    last_refresh_ms_ = timing::get_precise_time();

    // A running source other than a media file (an effect stack, ...) must
    // not be driven by both layers.
    for (auto& clip : containers_)
        if (clip && clip->get_id() == current_container_id_)
        {
            if (clip->get_state().get_media_mode() != media_mode_media)
                clip = std::make_shared<layer_container>(*clip);
            break;
        }

    if (media_file_ && other.media_file_ && other.media_file_->is_open())
    {
        if (is_free_run())
        {
            set_clock_time(other.get_clock_ms());
            other.seek_container_id_ = current_container_id_;
            other.seek_frame_ = other.media_file_->get_current_frame(true);
        }
        std::swap(media_file_, other.media_file_);
        std::swap(crossfade_gain_, other.crossfade_gain_);
        render_textures_[0].swap(other.render_textures_[0]);
        return;
    }
    render_textures_[0].reset_shared_data();
    other.render_textures_[0].reset_shared_data();
}

// ---------------------------------------------------------------- lookups

layer* find_layer_by_id(const sub_sequence* first, int32_t id, const sub_sequence* second)
{
    for (const sub_sequence* s : {first, second})
    {
        if (s == nullptr)
            continue;
        for (const auto& l : s->get_layers())
            if (l && l->get_id() == id)
                return l.get();
    }
    return nullptr;
}

sub_sequence* find_sub_sequence_by_id(const std::vector<sequence*>& sequences, int32_t id)
{
    for (const sequence* s : sequences)
        if (s != nullptr)
            if (sub_sequence* found = s->find_sub_sequence(id))
                return found;
    return nullptr;
}

std::array<double, 4> make_rotation_matrix(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, -s, s, c};
}

// ---------------------------------------------------------------- XML

std::ostream& layer_xml_write(std::ostream& os, const layer& source)
{
    os << "<layer>\n";
    os << "<name>\n" << single_line(source.get_name()) << "\n</name>\n";
    os << "<id>\n" << source.get_id() << "\n</id>\n";
    os << "<lock>\n" << (source.is_locked() ? 1 : 0) << "\n</lock>\n";
    os << "<visible>\n" << (source.is_visible() ? 1 : 0) << "\n</visible>\n";
    os << "<or>\n" << (source.is_hidden() ? 1 : 0) << "\n</or>\n";
    os << "<alpha>\n" << source.get_alpha() << "\n</alpha>\n";
    os << "<containers_list_size> " << source.get_containers().size() << " </containers_list_size>\n";
    os << "<containers_list>\n";
    for (const auto& clip : source.get_containers())
    {
        if (!clip)
            continue;
        os << "<container_list_iter>\n";
        layer_container_xml_write(os, *clip);
        os << "\n</container_list_iter>\n";
    }
    os << "</containers_list>\n";
    os << "</layer>\n";
    return os;
}

namespace
{

// The clip list of the current form ("<containers_list>") or the older one
// ("<keyframe_list>", whose items are read into one scratch clip that is not
// reset between them and added as copies).
void read_clip_list(xml_token_reader& reader, layer& target, int32_t list_size, bool older)
{
    const std::string_view close = older ? "</keyframe_list>" : "</containers_list>";
    const std::string_view item = older ? "<keyframe_list_iter>" : "<container_list_iter>";
    const std::string_view item_close = older ? "</keyframe_list_iter>" : "</container_list_iter>";

    std::set<int32_t> selected;
    for (const auto& clip : target.get_containers())
        if (clip && clip->is_selected())
            selected.insert(clip->get_id());
    target.get_containers().clear();
    layer_container scratch;

    // Without a declared size the first token is read ahead; it is handled
    // like every other (it may already be the first item).
    bool have_token = false;
    if (list_size == 0)
    {
        reader.next();
        have_token = true;
    }
    int32_t iter = 0;
    while (reader.ok())
    {
        if (!have_token)
            reader.next();
        have_token = false;
        if (reader.token() == close || !reader.ok())
            break;
        if (reader.token() != item)
            continue;
        if (older)
        {
            layer_container_xml_read(reader.stream(), scratch);
            reader.next();
            target.add_container_copy(scratch);
        }
        else
        {
            auto clip = std::make_shared<layer_container>();
            layer_container_xml_read(reader.stream(), *clip);
            reader.next();
            clip->set_selected(selected.count(clip->get_id()) != 0);
            target.get_containers().push_back(std::move(clip));
        }
        reader.check(item_close);
        ++iter;
    }
    target.sort_containers();
    reader.report(iter == list_size, "iter == list_size");
    reader.check(close);
}

// The older state block that carried the layer's opacity.
void read_layer_alpha_block(xml_token_reader& reader, layer& target)
{
    stream_mark mark(reader.stream());
    while (reader.next() && reader.token() != "</container_state>")
    {
        if (reader.token() == "<layer_alpha>" || reader.token() == "<la>")
        {
            const bool short_form = reader.token() == "<la>";
            double alpha = target.get_alpha();
            if (reader.read_element(alpha, short_form ? "</la>" : "</layer_alpha>"))
                target.set_alpha(alpha);
            break;
        }
    }
    mark.restore();
    while (reader.next() && reader.token() != "</container_state>")
    {
    }
    reader.check("</container_state>");
}

} // namespace

std::istream& layer_xml_read(std::istream& is, layer& target)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<layer>"))
        return is;
    int32_t list_size = 0;
    while (reader.inside("</layer>"))
    {
        reader.next();
        const std::string& token = reader.token();
        if (token == "<name>")
        {
            std::string name;
            reader.read_line_element(name, "</name>");
            target.name_ = name.empty() ? "no name" : name;
        }
        else if (token == "<id>")
            reader.read_element(target.id_, "</id>");
        else if (token == "<lock>")
            reader.read_element(target.lock_, "</lock>");
        else if (token == "<visible>")
            reader.read_element(target.visible_, "</visible>");
        else if (token == "<or>")
            reader.read_element(target.hidden_, "</or>");
        else if (token == "<alpha>")
            reader.read_element(target.alpha_, "</alpha>");
        else if (token == "<containers_list_size>")
        {
            list_size = 0;
            reader.read_element(list_size, "</containers_list_size>");
        }
        else if (token == "<keyframe_list_size>")
        {
            list_size = 0;
            reader.read_element(list_size, "</keyframe_list_size>");
        }
        else if (token == "<containers_list>")
            read_clip_list(reader, target, list_size, false);
        else if (token == "<keyframe_list>")
            read_clip_list(reader, target, list_size, true);
        else if (token == "<container_state>")
            read_layer_alpha_block(reader, target);
    }
    reader.check("</layer>");
    return is;
}

} // namespace krel::show
