#pragma once

#include "krel/color_correction_data.h"
#include "krel/exposable.h"
#include "krel/singleton.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace krel::kglui
{
class event;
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

  private:
    friend class singleton<color_correction_interface>;
    color_correction_interface() = default;
    ~color_correction_interface() override = default;

    int32_t current_target_ = color_correction_data::target_clip;
    // Every record made by create_cc, ordered by identity, until destroy_cc.
    std::set<record_ptr> cc_registry_;
};

} // namespace krel
