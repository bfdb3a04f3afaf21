#include "krel/sg/scene_graph.h"

#include "krel/blending/mask_blending.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/virtual_camera.h"

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>

namespace krel::sg
{

namespace
{

void clear_modified_below(primitive& node)
{
    node.modified_ = false;
    for (const primitive::pointer& child : node.children_)
        clear_modified_below(*child);
}

// True when the node's opacity fade, or one of its descendants', still runs
// (every child is visited).
bool update_below(primitive& node)
{
    bool animating = node.opacity_.get_progress() < 1.0;
    for (const primitive::pointer& child : node.children_)
        animating = update_below(*child) || animating;
    return animating;
}

} // namespace

scene_graph::scene_graph()
    : root_(std::string()), renderer_(std::make_unique<sg_renderer>()),
      key_interface_(std::make_unique<sg_animation_key_interface>())
{
    root_.id_ = 0;
    root_.invalidate_caches();
    key_interface_->bind(this);
}

scene_graph::~scene_graph()
{
    clear_state_key_data();
}

void scene_graph::add_primitive(const primitive::pointer& p, bool clear_selection_first)
{
    if (!p)
        return;
    if (clear_selection_first)
        clear_selection();
    std::vector<primitive*> sequence = p->get_descendants();
    sequence.push_back(p.get());
    for (primitive* node : sequence)
    {
        node->sel_ = true;
        node->id_ = take_primitive_id();
        node->invalidate_caches();
        for (scene_state_key& key : key_interface_->get_state_keys())
            key.add_key_data(sg_animation_key_data(node->id_, node->get_keys().get_current_id(), -1));
    }
    if (!root_.is_descendant(p.get()))
        root_.add_child(p);
    scene_changed_ = true;
}

void scene_graph::clear_modified()
{
    clear_modified_below(root_);
}

void scene_graph::clear_state_key_data()
{
    for (primitive* p : root_.get_descendants())
        key_interface_->remove_key_data(p->id_);
    root_.clear_children();
    renderer_->invalidate_depth_maps();
    scene_changed_ = true;
}

void scene_graph::update()
{
    {
        monitoring::profiler_scope scope("scene_graph::update() - sg_animation_key_interface_.update()");
        key_interface_->update_transitions();
    }
    key_interface_->get_blending_interface().dynamic_blending(*this);
    {
        monitoring::profiler_scope scope("scene_graph::update() - update primitives");
        if (update_below(root_))
            renderer_->set_depth_maps_dirty();
    }
    if (root_.modified_)
    {
        changed_signal_.emit();
        scene_changed_ = true;
        // The depth-map entries point at projectors: a changed tree may have
        // lost one of them.
        renderer_->set_depth_maps_dirty();
    }
    mask_blending::update(*this);
    clear_modified();
}

void scene_graph::set_all_projector_depth_maps(bool all)
{
    renderer_->set_all_projector_depth_maps(all);
}

bool scene_graph::get_all_projector_depth_maps() const
{
    return renderer_->get_all_projector_depth_maps();
}

std::vector<primitive*> scene_graph::get_projectors(bool exclude_cameras, bool exclude_moving_lights,
                                                    bool exclude_kind_13)
{
    (void)exclude_kind_13;
    std::vector<primitive*> found;
    for (primitive* p : get_all_primitives())
        if (p->is_a(projector_type) || (!exclude_cameras && p->is_a(camera_type)) ||
            (!exclude_moving_lights && p->is_a(moving_light_type)))
            found.push_back(p);
    return found;
}

std::vector<primitive*> scene_graph::get_objects()
{
    return get_primitives_by_type(default_object_type);
}

std::vector<primitive*> scene_graph::get_led_processors()
{
    return get_primitives_by_type(primitive_type_led_processor);
}

bool scene_graph::read_root(std::istream& is)
{
    clear_state_key_data();
    if (is.fail())
        return false;
    const std::streampos position = is.tellg();
    root_.load(is);
    const bool read = is.tellg() != position || root_.count_descendants() > 0;
    root_.id_ = 0;
    check_loaded_ids();
    scene_changed_ = true;
    return read;
}

void scene_graph::write_root_primitive(std::ostream& os) const
{
    os << "<root_primitive>\n";
    root_.save(os, true);
    os << "\n</root_primitive>\n";
}

bool scene_graph::read_root_primitive(std::istream& is)
{
    if (!xml::read_open_tag(is, "<root_primitive>"))
        return false;
    read_root(is);
    xml::check_close(is, "</root_primitive>", "krel/sg/scene_graph");
    return true;
}

void scene_graph::write_next_primitive_id(std::ostream& os) const
{
    os << "\n<next_primitive_id>\n" << next_primitive_id_ << "\n</next_primitive_id>\n";
}

bool scene_graph::read_next_primitive_id(std::istream& is)
{
    if (!xml::read_open_tag(is, "<next_primitive_id>"))
        return false;
    int32_t id = next_primitive_id_;
    is >> id;
    xml::check_close(is, "</next_primitive_id>", "krel/sg/scene_graph");
    next_primitive_id_ = id;
    // A counter from the file below an id of the tree would hand that id out
    // again.
    check_loaded_ids();
    return true;
}

int32_t scene_graph::take_primitive_id()
{
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    if (next_primitive_id_ > 0)
    {
        const int32_t id = next_primitive_id_;
        next_primitive_id_ = id < largest ? id + 1 : 0;
        return id;
    }
    // A scene that holds the largest id: search the tree, walked afresh (the
    // cached lists may predate the last additions). The hint only moves up,
    // so ids handed out for primitives not yet in the tree are not handed
    // out again.
    std::vector<primitive*> all;
    root_.collect_descendants(all);
    std::set<int32_t> taken{0};
    for (const primitive* p : all)
        taken.insert(p->id_);
    int32_t id = std::max(free_id_hint_, 1);
    while (taken.count(id) != 0)
        id = id < largest ? id + 1 : 1;
    free_id_hint_ = id < largest ? id + 1 : 1;
    return id;
}

void scene_graph::check_loaded_ids()
{
    std::vector<primitive*> all = root_.get_descendants();
    int32_t highest = 0;
    for (const primitive* p : all)
        highest = std::max(highest, p->id_);
    // Past the largest id the counter cannot go on: free ids are searched.
    if (highest == std::numeric_limits<int32_t>::max())
        next_primitive_id_ = 0;
    else if (next_primitive_id_ <= highest)
        next_primitive_id_ = highest + 1;

    std::set<int32_t> taken{0};
    std::ostringstream renumbered;
    for (primitive* p : all)
    {
        if (p->id_ >= 0 && taken.insert(p->id_).second)
            continue;
        const int32_t old_id = p->id_;
        p->id_ = take_primitive_id();
        taken.insert(p->id_);
        renumbered << ' ' << old_id << "->" << p->id_;
    }
    if (!renumbered.str().empty())
    {
        log_stream::warning("scene_graph")
            << "scene_graph : primitives read with a missing or duplicate id were renumbered:"
            << renumbered.str();
        root_.invalidate_caches();
    }
}

primitive* scene_graph::get_primitive(int32_t id)
{
    return id < 0 ? nullptr : root_.get_primitive_by_id(id);
}

primitive* scene_graph::get_primitive_at(int index)
{
    const std::vector<primitive*>& all = get_all_primitives();
    return index < 0 || size_t(index) >= all.size() ? nullptr : all[size_t(index)];
}

std::vector<primitive*> scene_graph::get_primitives_by_type(int32_t type)
{
    std::vector<primitive*> found;
    const std::vector<primitive*> all = get_all_primitives();
    for (primitive* p : all)
        if (p->is_a(type))
            found.push_back(p);
    return found;
}

std::vector<primitive*> scene_graph::get_selected_primitives()
{
    std::vector<primitive*> found;
    for (primitive* p : get_all_primitives())
        if (p->sel_)
            found.push_back(p);
    return found;
}

std::vector<int32_t> scene_graph::get_model_ids()
{
    std::vector<int32_t> ids;
    for (const primitive* p : get_all_primitives())
        if (!p->is_a(primitive_type_virtual_camera) && !p->is_a(primitive_type_led_processor))
            ids.push_back(p->id_);
    return ids;
}

void scene_graph::clear_selection()
{
    for (primitive* p : get_all_primitives())
        p->sel_ = false;
}

} // namespace krel::sg
