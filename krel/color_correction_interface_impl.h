#pragma once

#include "krel/color_correction_data.h"
#include "krel/exposable.h"
#include "krel/singleton.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
}
namespace krel::gl
{
class texture_rectangle;
}
namespace krel::show::type
{
struct show_update_event;
}

namespace krel
{

// The process-wide colour-correction service as far as the show's clips use
// it: it makes, duplicates and forgets the records of clips, reads and applies
// one parameter of a record, and exposes its automatable parameters (empty
// until the owner of the panel exposes some). Main thread only.
class color_correction_interface : public singleton<color_correction_interface>, public exposable
{
  public:
    using record_ptr = std::shared_ptr<color_correction_data>;

    // A new record with the defaults and the given target kind, entered in
    // the registry.
    record_ptr create_cc(int32_t target);
    // A new record copying every field of the source, curves normalised,
    // entered in the registry; an empty source is reported and gives none.
    record_ptr create_cc(const record_ptr& source);
    // Takes the record out of the registry; one the registry does not know is
    // reported, an empty one ignored.
    void destroy_cc(const record_ptr& record);

    // Every registered record of the target kind with the id.
    std::vector<record_ptr> find_ccs(int32_t target, int32_t id) const;
    bool is_registered(const record_ptr& record) const { return cc_registry_.count(record) != 0; }
    size_t get_registry_size() const { return cc_registry_.size(); }

    // Writes the current value of one parameter into the event: number `d`
    // for 15, 16, 20, 21, 25, 26, 30, 32, 35-37, 40-42, 45-47, 54, 55, 59, 60;
    // hue and gain in `ad` and `bd` for 17, 22, 27; the invert flag in `b` for
    // 49-51. False (event unchanged) for any other parameter, and for a record
    // id the current target kind does not have.
    bool get_parameter_value(int32_t record_id, int32_t parameter, kglui::event& out) const;
    static bool get_parameter_value(const color_correction_data& record, int32_t parameter,
                                    kglui::event& out);

    // Applies the event's value of one parameter to every record of the
    // current target kind with the id (the keyframe evaluation of clips calls
    // it with from_panel and notify false). True when curves changed.
    bool apply_parameter(int32_t record_id, int32_t parameter, const kglui::event& event, bool from_panel,
                         bool notify);
    static bool apply_parameter(color_correction_data& record, int32_t parameter, const kglui::event& event);

    int32_t get_current_target() const { return current_target_; }

    // What the panel shows: 0 follows the clip selection, 1 previews a canvas.
    enum panel_mode : int32_t
    {
        mode_clip_selection = 0,
        mode_canvas_preview = 1,
    };
    int32_t get_mode() const { return mode_; }
    void set_mode(int32_t mode) { mode_ = mode; }
    // The picture the panel's scopes read (shares the texture).
    void set_source_texture(const gl::texture_rectangle& texture);
    // A canvas shown in the panel.
    void set_preview_texture(const gl::texture_rectangle& texture);
    const std::shared_ptr<gl::texture_rectangle>& get_source_texture() const { return source_texture_; }
    const std::shared_ptr<gl::texture_rectangle>& get_preview_texture() const { return preview_texture_; }

    // The records the panel edits: their target kind, the first record, the
    // ids of all, and the panel title.
    struct selection
    {
        int32_t target = -1;
        record_ptr data;
        std::vector<int32_t> ids;
        std::string title;
    };
    void set_selection(int32_t target, record_ptr data, std::vector<int32_t> ids, std::string title);
    const selection& get_selection() const { return selection_; }

    // Where the panel's requests to the show go.
    using update_callback = std::function<void(show::type::show_update_event&)>;
    void register_update_callback(update_callback callback) { update_callback_ = std::move(callback); }
    const update_callback& get_update_callback() const { return update_callback_; }

  private:
    friend class singleton<color_correction_interface>;
    color_correction_interface() = default;
    ~color_correction_interface() override = default;

    int32_t current_target_ = color_correction_data::target_clip;
    int32_t mode_ = mode_clip_selection;
    std::shared_ptr<gl::texture_rectangle> source_texture_;
    std::shared_ptr<gl::texture_rectangle> preview_texture_;
    selection selection_;
    update_callback update_callback_;
    // Every record made by create_cc, ordered by identity, until destroy_cc.
    std::set<record_ptr> cc_registry_;
};

} // namespace krel
