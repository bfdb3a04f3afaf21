#include "krel/show/sequence_impl.h"

#include "krel/krel_assert.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/sequence_proxy_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/string_utils.h"

#include <algorithm>
#include <unordered_set>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/sequence_impl";

std::atomic<uint64_t> load_generation{0};

// Primitives that are no screen: null, virtual cameras (projectors, cameras
// and moving lights answer it too), tracking and automation primitives.
bool is_excluded_kind(scene_queries& scene, int32_t id)
{
    return scene.is_a(id, scene_queries::type_null) || scene.is_a(id, scene_queries::type_virtual_camera) ||
           scene.is_a(id, scene_queries::type_tracking) || scene.is_a(id, scene_queries::type_automation);
}

std::pair<double, double> pixel_resolution(scene_queries& scene, int32_t id)
{
    const auto [width, height] = scene.get_pixel_resolution(id);
    return {double(width), double(height)};
}

std::string feedback_text(int32_t clip_id)
{
    return "</cid> " + std::to_string(clip_id) + " ";
}

} // namespace

uint64_t next_load_stamp()
{
    return ++load_generation;
}

proxy_pair::proxy_pair(std::unique_ptr<sequence_proxy> d, std::unique_ptr<sequence_proxy> c)
    : display(std::move(d)), cross_fade(std::move(c))
{
}

proxy_pair::~proxy_pair() = default;

// ---------------------------------------------------------------- construction

sequence::sequence(std::string name, int32_t id, show_data* settings, scene_queries* scene,
                   bool is_composition)
    : name_(std::move(name)), id_(id), load_stamp_(next_load_stamp()), settings_(settings), sg_(scene),
      is_compo_(is_composition)
{
    if (settings_ != nullptr)
        duration_ = is_compo_ ? settings_->composition_show_time : settings_->sequence_show_time;
    sub_sequences_.push_back(create_sub_sequence(-1));
    resolutions_[-1] = {1920.0, 1080.0};
}

sequence::sequence(std::string name, int32_t id, show_data* settings, scene_queries* scene,
                   const sequence& source)
    : name_(std::move(name)), id_(id), load_stamp_(next_load_stamp()), settings_(settings), sg_(scene)
{
    duration_ = source.duration_;
    auto_loop_ = source.auto_loop_;
    master_alpha_ = source.master_alpha_;
    master_lock_ = source.master_lock_;
    master_visible_ = source.master_visible_;
    is_compo_ = source.is_compo_;

    std::map<int32_t, int32_t> layer_ids;
    for (const auto& from : source.sub_sequences_)
    {
        if (!from)
            continue;
        auto copy = std::make_unique<sub_sequence>(
            from->get_name(), sequence_interface::take_sub_sequence_id(), from->get_screen_id(),
            from->get_layers(), from->get_regions(), settings_);
        copy->set_enabled(from->is_enabled());
        copy->set_visible(from->is_visible());
        copy->set_minimized(from->is_minimized());
        copy->set_linked_id(from->get_linked_id());
        copy->set_media_pattern(from->get_media_pattern());
        const auto& source_layers = from->get_layers();
        const auto& copied_layers = copy->get_layers();
        if (report_assertion(source_layers.size() == copied_layers.size(),
                             "src_ss_layers.size() == dst_ss_layers.size()", source_file, __LINE__))
            for (size_t k = 0; k < source_layers.size(); ++k)
                layer_ids[source_layers[k]->get_id()] = copied_layers[k]->get_id();
        sub_sequences_.push_back(std::move(copy));
    }

    for (const auto& copy : sub_sequences_)
    {
        if (copy->get_linked_id() < 0)
            continue;
        int32_t j = -1;
        for (size_t k = 0; k < source.sub_sequences_.size(); ++k)
            if (source.sub_sequences_[k] && source.sub_sequences_[k]->get_id() == copy->get_linked_id())
            {
                j = int32_t(k);
                break;
            }
        if (j >= 0 && size_t(j) < sub_sequences_.size())
            copy->set_linked_id(sub_sequences_[size_t(j)]->get_id());
        else
            copy->set_linked_id(-1);
    }

    for (const auto& clip : get_all_containers())
        clip->remap_layer_ids(layer_ids);

    const auto free_resolution = source.resolutions_.find(-1);
    resolutions_[-1] = free_resolution != source.resolutions_.end()
                           ? free_resolution->second
                           : std::pair<double, double>{1920.0, 1080.0};
    update_data();
}

sequence::~sequence()
{
    clear_sub_sequences();
}

void sequence::clear_sub_sequences()
{
    clear_proxies();
    sub_sequences_.clear();
}

void sequence::clear_proxies()
{
    proxies_.clear();
}

// ---------------------------------------------------------------- screens

std::unique_ptr<sub_sequence> sequence::create_sub_sequence(int32_t screen_id) const
{
    std::string name = is_compo_ ? "Composition" : "Root";
    if (sg_ != nullptr && screen_id >= 0 && sg_->has_primitive(screen_id) &&
        sg_->is_a(screen_id, scene_queries::type_object))
        name = sg_->get_name(screen_id);
    return std::make_unique<sub_sequence>(std::move(name), sequence_interface::take_sub_sequence_id(),
                                          screen_id, settings_);
}

bool sequence::update_data()
{
    monitoring::profiler_scope scope("sequence::update_data");
    if (!report_assertion(sg_ != nullptr, "sg_ != 0", source_file, __LINE__) || is_compo_)
        return false;
    scene_queries& scene = *sg_;

    std::vector<int32_t> ids = scene.get_primitive_ids();
    std::vector<std::string> names = scene.get_primitive_names();
    report_assertion(ids.size() == names.size(), "v.size() == names.size()", source_file, __LINE__);
    ids.insert(ids.begin(), -1);
    names.insert(names.begin(), "Root");

    bool changed = false;
    const size_t present = sub_sequences_.size();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int32_t id = ids[i];
        if (id < 0 || !scene.has_primitive(id) || is_excluded_kind(scene, id))
            continue;
        sub_sequence* found = nullptr;
        for (size_t k = 0; k < present && k < sub_sequences_.size(); ++k)
            if (sub_sequences_[k]->get_screen_id() == id)
            {
                found = sub_sequences_[k].get();
                break;
            }
        if (found != nullptr)
        {
            const bool shown = scene.is_screen_shown(id);
            if (shown != found->is_visible())
            {
                found->set_visible(shown);
                changed = true;
            }
            if (scene.get_opacity(id) <= 0.0)
                found->set_enabled(false);
            if (scene.is_a(id, scene_queries::type_object))
            {
                const bool output = !(scene.get_blend_mode(id) == 3 || scene.get_display_mode(id) == 1);
                if (output != found->has_screen_output())
                {
                    found->set_screen_output(output);
                    changed = true;
                }
            }
            if (i < names.size() && names[i] != found->get_name())
            {
                found->set_name(names[i]);
                changed = true;
            }
            resolutions_[id] = pixel_resolution(scene, id);
        }
        else
        {
            sub_sequences_.push_back(create_sub_sequence(id));
            resolutions_[id] = pixel_resolution(scene, id);
            changed = true;
        }
    }

    const std::unordered_set<int32_t> listed(ids.begin(), ids.end());
    for (size_t k = 0; k < sub_sequences_.size();)
    {
        sub_sequence& s = *sub_sequences_[k];
        const int32_t screen = s.get_screen_id();
        const bool is_screen =
            !(screen >= 0 && scene.has_primitive(screen) && is_excluded_kind(scene, screen));
        if (is_screen && listed.count(screen) != 0)
        {
            ++k;
            continue;
        }
        if (s.get_id() == get_current_sub_sequence_id())
            if (find_sub_sequence_by_screen(-1) != nullptr)
                current_screen_id_ = -1;
        if (mapping_service* mappings = show_services::mappings())
            for (const auto& l : s.get_layers())
                for (const auto& clip : l->get_containers())
                    mappings->export_item_mappings(feedback_text(clip->get_id()), -1);
        resolutions_.erase(screen);
        sub_sequences_.erase(sub_sequences_.begin() + std::ptrdiff_t(k));
        changed = true;
    }
    return changed;
}

std::pair<int32_t, int32_t> sequence::get_resolution(int32_t screen_id)
{
    const auto& [width, height] = resolutions_[screen_id];
    return {int32_t(width), int32_t(height)};
}

// ---------------------------------------------------------------- finders

std::shared_ptr<layer_container> sequence::find_container_by_id(int32_t id) const
{
    for (const auto& s : sub_sequences_)
        if (auto clip = s->find_container_by_id(id))
            return clip;
    return {};
}

std::vector<std::shared_ptr<layer_container>> sequence::get_all_containers() const
{
    std::vector<std::shared_ptr<layer_container>> clips;
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
            clips.insert(clips.end(), l->get_containers().begin(), l->get_containers().end());
    return clips;
}

std::vector<layer*> sequence::get_all_layers() const
{
    std::vector<layer*> layers;
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
            layers.push_back(l.get());
    return layers;
}

std::vector<layer*> sequence::get_displayed_layers() const
{
    std::vector<layer*> layers;
    for (const auto& s : sub_sequences_)
    {
        if (!s->is_independent())
        {
            for (const auto& l : s->get_layers())
                layers.push_back(l.get());
            continue;
        }
        const auto pair = proxies_.find(s->get_screen_id());
        if (pair == proxies_.end() || !pair->second || !pair->second->display)
            continue;
        for (const auto& shown : pair->second->display->get_sub_sequences())
            for (const auto& l : shown->get_layers())
                layers.push_back(l.get());
    }
    return layers;
}

layer* sequence::find_layer_of_container(const std::shared_ptr<layer_container>& clip) const
{
    if (!clip)
        return nullptr;
    for (const auto& s : sub_sequences_)
        if (layer* l = s->find_layer_of_container(clip))
            return l;
    return nullptr;
}

layer* sequence::find_layer(int32_t layer_id) const
{
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
            if (l->get_id() == layer_id)
                return l.get();
    return nullptr;
}

sub_sequence* sequence::find_sub_sequence(int32_t id) const
{
    for (const auto& s : sub_sequences_)
        if (s->get_id() == id)
            return s.get();
    return nullptr;
}

sub_sequence* sequence::find_sub_sequence_by_screen(int32_t screen_id) const
{
    for (const auto& s : sub_sequences_)
        if (s->get_screen_id() == screen_id)
            return s.get();
    return nullptr;
}

sub_sequence* sequence::find_sub_sequence_by_layer_id(int32_t layer_id) const
{
    for (const auto& s : sub_sequences_)
        if (s->get_layer_index(layer_id) >= 0)
            return s.get();
    return nullptr;
}

sub_sequence* sequence::find_sub_sequence_by_container_id(int32_t clip_id) const
{
    for (const auto& s : sub_sequences_)
        if (s->find_container_by_id(clip_id))
            return s.get();
    return nullptr;
}

sub_sequence* sequence::get_current_sub_sequence() const
{
    sub_sequence* found = nullptr;
    for (const auto& s : sub_sequences_)
        if (s->get_screen_id() == current_screen_id_)
            found = s.get();
    return found;
}

int32_t sequence::get_current_sub_sequence_id() const
{
    const sub_sequence* s = get_current_sub_sequence();
    return s != nullptr ? s->get_id() : -1;
}

layer* sequence::get_current_layer() const
{
    for (const auto& s : sub_sequences_)
        if (layer* l = s->get_current_layer())
            return l;
    return nullptr;
}

int32_t sequence::get_first_current_layer_id() const
{
    for (const auto& s : sub_sequences_)
        if (s->get_current_layer_id() != -1)
            return s->get_current_layer_id();
    return -1;
}

std::vector<sub_sequence*> sequence::get_visible_sub_sequences() const
{
    std::vector<sub_sequence*> visible;
    for (const auto& s : sub_sequences_)
        if (s->is_visible())
            visible.push_back(s.get());
    return visible;
}

std::vector<layer*> sequence::get_visible_sub_sequence_layers() const
{
    std::vector<sub_sequence*> snapshot;
    for (const auto& s : sub_sequences_)
        snapshot.push_back(s.get());
    std::vector<layer*> layers;
    for (sub_sequence* s : snapshot)
    {
        if (!s->is_visible())
            continue;
        for (const auto& l : s->get_layers())
            if (!s->is_minimized() || l->is_single_layer_clip())
                layers.push_back(l.get());
    }
    return layers;
}

std::vector<sub_sequence*> sequence::get_rendered_sub_sequences() const
{
    std::vector<sub_sequence*> rendered;
    for (const auto& s : sub_sequences_)
        if (s->is_enabled() && s->has_screen_output() && !s->is_independent())
            rendered.push_back(s.get());
    return rendered;
}

std::vector<std::shared_ptr<layer_container>> sequence::get_selected_containers() const
{
    std::vector<std::shared_ptr<layer_container>> selected;
    for (const auto& s : sub_sequences_)
    {
        auto part = s->get_selected_containers();
        selected.insert(selected.end(), part.begin(), part.end());
    }
    return selected;
}

std::vector<std::vector<int32_t>> sequence::get_selected_container_ids() const
{
    std::vector<std::vector<int32_t>> ids;
    for (const auto& s : sub_sequences_)
    {
        std::vector<int32_t>& part = ids.emplace_back();
        for (const auto& clip : s->get_selected_containers())
            part.push_back(clip->get_id());
    }
    return ids;
}

std::shared_ptr<layer_container> sequence::get_single_selected_container() const
{
    for (const auto& s : sub_sequences_)
        if (auto clip = s->get_single_selected_container())
            return clip;
    return {};
}

std::vector<int32_t> sequence::find_layer_ids_by_name(const std::string& text) const
{
    std::vector<int32_t> ids;
    const std::vector<std::string> words = string_utils::split(string_utils::to_lower(text), ' ');
    for (const layer* l : get_all_layers())
    {
        const std::string name = string_utils::to_lower(l->get_name());
        const bool match =
            std::all_of(words.begin(), words.end(),
                        [&name](const std::string& w) { return name.find(w) != std::string::npos; });
        if (match)
            ids.push_back(l->get_id());
    }
    return ids;
}

// ---------------------------------------------------------------- selection

void sequence::deselect_all_containers()
{
    for (const auto& s : sub_sequences_)
        s->deselect_all_containers();
}

void sequence::select_single_container(int32_t clip_id)
{
    deselect_all_containers();
    for (const auto& s : sub_sequences_)
    {
        const auto clip = s->find_container_by_id(clip_id);
        if (!clip)
            continue;
        s->deselect_all_containers();
        clip->set_selected(true);
        s->set_clock_time(clip->get_start());
    }
}

void sequence::select_containers(const std::vector<int32_t>& clip_ids, bool toggle)
{
    if (clip_ids.size() == 1)
        if (const auto clip = find_container_by_id(clip_ids.front()))
            if (clip->get_state().get_media_mode() == media_mode_header)
                toggle = false;
    if (!toggle)
        deselect_all_containers();
    for (int32_t id : clip_ids)
        if (const auto clip = find_container_by_id(id))
            clip->set_selected(toggle ? !clip->is_selected() : true);
    const auto selected = get_selected_containers();
    if (selected.size() > 1)
        for (const auto& clip : selected)
            if (clip->get_state().get_media_mode() == media_mode_header)
                clip->set_selected(false);
}

void sequence::select_containers_at(const timing::time& t, int32_t kind)
{
    deselect_all_containers();
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
        {
            if (l->is_locked())
                continue;
            for (const auto& clip : l->get_containers())
            {
                const int32_t mode = clip->get_state().get_media_mode();
                if (mode == media_mode_header || (kind != 25 && mode != kind))
                    continue;
                const timing::time& start = clip->get_start();
                const bool endless = static_cast<int64_t>(clip->get_duration().get_usec()) == 0;
                if (start <= t && (t <= start + clip->get_duration() || endless))
                    clip->set_selected(true);
            }
        }
}

void sequence::select_containers_in_range(const timing::time& from, const timing::time& to)
{
    deselect_all_containers();
    for (const auto& clip : get_all_containers())
        if (clip->get_state().get_media_mode() != media_mode_header && from <= clip->get_start() &&
            clip->get_start() < to)
            clip->set_selected(true);
}

void sequence::set_current_layer(int32_t layer_id)
{
    for (const auto& s : sub_sequences_)
    {
        if (s->get_layer_index(layer_id) >= 0)
        {
            s->set_current_layer_id(layer_id);
            current_screen_id_ = s->get_screen_id();
        }
        else
            s->set_current_layer_id(-1);
    }
}

void translate_layer_references(layer_container& clip, const std::unordered_map<int32_t, int32_t>& layer_ids)
{
    const auto translate = [&layer_ids](int32_t& id)
    {
        const auto found = layer_ids.find(id);
        if (found != layer_ids.end())
            id = found->second;
    };
    const auto translate_values = [&translate](std::map<int32_t, int32_t>& map)
    {
        for (auto& entry : map)
            translate(entry.second);
    };
    container_state& state = clip.get_state();
    translate(state.fs1);
    translate(state.fs2);
    if (state.alpha_transfer.lsi != -1)
        translate(state.alpha_transfer.lsi);
    for (layer_parameters& source : clip.get_composer().sources)
        translate(source.id);
    translate_values(state.fx_graph.sources);
    translate_values(state.particle_system.tsid);
    translate_values(state.graph_v2.layer_ids);
}

void sequence::renumber_ids()
{
    std::unordered_map<int32_t, int32_t> sub_ids;
    for (const auto& s : sub_sequences_)
    {
        const int32_t id = sequence_interface::take_sub_sequence_id();
        sub_ids[s->get_id()] = id;
        s->set_id(id);
    }
    for (const auto& s : sub_sequences_)
    {
        if (s->get_linked_id() == -1)
            continue;
        const auto found = sub_ids.find(s->get_linked_id());
        if (found != sub_ids.end())
            s->set_linked_id(found->second);
    }
    // Every layer of the sequence first, so that a clip's reference to a
    // layer later in the walk follows that layer too.
    const std::vector<layer*> layers = get_all_layers();
    std::unordered_map<int32_t, int32_t> layer_ids;
    for (layer* l : layers)
    {
        const int32_t id = sequence_interface::take_layer_id();
        layer_ids[l->get_id()] = id;
        l->set_id(id);
    }
    for (layer* l : layers)
        for (const auto& clip : l->get_containers())
        {
            const int32_t id = sequence_interface::take_container_id();
            if (id != clip->get_id())
                clip->set_id(id);
            translate_layer_references(*clip, layer_ids);
        }
}

// ---------------------------------------------------------------- screens of this server

void sequence::filter_screens(std::string& text)
{
    text = string_utils::to_lower(text);
    const std::vector<std::string> words = string_utils::split(text, ' ');
    if (sg_ == nullptr)
        return;
    for (const auto& s : sub_sequences_)
    {
        const int32_t screen = s->get_screen_id();
        if (screen >= 0 && sg_->has_primitive(screen))
            sg_->set_filter_match(screen, screen_matches(screen, words));
    }
}

bool sequence::screen_matches(int32_t screen_id, const std::vector<std::string>& words) const
{
    if (sg_ == nullptr || screen_id < 0 || !sg_->has_primitive(screen_id))
        return false;
    if (words.empty())
        return true;
    const auto texts = sg_->get_search_texts(screen_id);
    const std::string haystack = string_utils::to_lower(texts[0]) + " " + string_utils::to_lower(texts[1]) +
                                 " " + string_utils::to_lower(texts[2]);
    return std::all_of(words.begin(), words.end(),
                       [&haystack](const std::string& w) { return haystack.find(w) != std::string::npos; });
}

void sequence::set_sub_sequence_rendered(int32_t screen_id, bool on)
{
    sub_sequence* current = find_sub_sequence_by_screen(screen_id);
    if (current == nullptr)
        return;
    current->set_enabled(on);
    if (!on || current->get_linked_id() == -1)
        return;
    std::vector<int32_t> visited{current->get_id()};
    while (true)
    {
        sub_sequence* next = find_sub_sequence(current->get_linked_id());
        if (next == nullptr)
            return;
        next->set_enabled(on);
        if (next->get_screen_id() == -1)
            set_root_linked(true);
        if (std::find(visited.begin(), visited.end(), next->get_id()) != visited.end())
            return;
        visited.push_back(next->get_id());
        current = next;
    }
}

// ---------------------------------------------------------------- mirroring

bool sequence::copy(const sequence* source)
{
    if (source == nullptr || source == this ||
        (source->load_stamp_ == load_stamp_ && source->sub_sequences_.size() == sub_sequences_.size()))
        return false;
    clear_sub_sequences();
    name_ = source->name_;
    id_ = source->id_;
    current_screen_id_ = source->current_screen_id_;
    set_root_linked(source->is_root_linked());
    resolutions_ = source->resolutions_;
    settings_ = source->settings_;
    sg_ = source->sg_;
    active_containers_ = source->active_containers_;
    is_compo_ = source->is_compo_;
    duration_ = source->duration_;
    auto_loop_ = source->auto_loop_;
    load_stamp_ = source->load_stamp_;
    mirror_sub_sequences(source->sub_sequences_);
    return true;
}

void sequence::mirror_sub_sequences(const std::vector<std::unique_ptr<sub_sequence>>& list)
{
    clear_sub_sequences();
    for (const auto& entry : list)
    {
        auto mirror = std::make_unique<sub_sequence_proxy>();
        if (entry)
            mirror->copy_state_from(*entry);
        sub_sequences_.push_back(std::move(mirror));
    }
}

void sequence::share_containers(const std::vector<std::unique_ptr<sub_sequence>>& proxies)
{
    for (const auto& s : proxies)
    {
        if (!s)
            continue;
        const sub_sequence* r = find_sub_sequence_by_screen(s->get_screen_id());
        if (r == nullptr || r->get_num_layers() != s->get_num_layers() || r->get_num_layers() == 0)
            continue;
        for (size_t k = 0; k < r->get_num_layers(); ++k)
        {
            auto& mine = s->get_layers()[k]->get_containers();
            const auto& theirs = r->get_layers()[k]->get_containers();
            if (mine.size() != theirs.size() || mine.empty())
                continue;
            std::copy(theirs.begin(), theirs.end(), mine.begin());
        }
    }
}

// ---------------------------------------------------------------- media

void sequence::release_reserved_media()
{
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
            l->release_reserved_media();
}

} // namespace krel::show
