#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/noncopyable.h"
#include "krel/serializable.h"
#include "krel/signal.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::kglui
{
class container;
class event;
class mouse_data;
} // namespace krel::kglui

namespace krel::show::type
{
class time_code_data;
}

namespace krel::media::fx
{

// The category under which the factory registers an effect (its labels are
// the factory's).
using fx_category = int32_t;

// How a parameter is shown and edited; never written to XML.
enum class fx_parameter_kind : int32_t
{
    flag = 0,           // value 0.0 or 1.0, above 0.5 counts as on; a toggle
    choice = 1,         // value is the chosen entry's value; a combo
    number = 2,         // value within min..max; a slider
    text = 3,           // text_value; an editable label
    read_only_text = 4, // text_value; a label
    trigger = 5,        // no value; a button
};

// One entry of a choice parameter.
struct fx_choice
{
    fx_choice() = default;
    fx_choice(std::string choice_label, int32_t choice_value)
        : label(std::move(choice_label)), value(choice_value)
    {
    }

    std::string label;
    int32_t value = 0;
};

// One parameter of an effect, addressed by a small id unique in the effect.
// The default record is the empty one, answered for an id no parameter has.
struct fx_parameter
{
    fx_parameter() = default;
    fx_parameter(std::string name, int32_t id, fx_parameter_kind kind, double value, double min, double max,
                 double default_value, std::string description, int32_t precision, int32_t slider_mode);
    fx_parameter(std::string name, int32_t id, fx_parameter_kind kind, double value, double min, double max,
                 double default_value, std::string description);
    // Value and default given as flags: stored as 1.0 or 0.0.
    fx_parameter(std::string name, int32_t id, fx_parameter_kind kind, bool value, double min, double max,
                 bool default_value, std::string description);
    // A flag parameter over 0..1 whose value and default are the flag.
    fx_parameter(std::string name, std::string description, int32_t id, bool flag);

    bool is_text_kind() const
    {
        return kind == fx_parameter_kind::text || kind == fx_parameter_kind::read_only_text;
    }

    std::string name;
    std::string description;
    int32_t id = -1;
    fx_parameter_kind kind = fx_parameter_kind::number;
    double value = 0.0;
    std::string text_value;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    int32_t precision = 2;
    int32_t slider_mode = -1;
    std::vector<fx_choice> choices;
};

// Appends a choice and widens the record's range to hold its value.
void add_choice(fx_parameter& parameter, const fx_choice& choice);

// The four show times the compositing hands every effect before it runs.
struct fx_times
{
    fx_times() = default;
    fx_times(timing::time timeline, timing::time clip, timing::time layer, timing::time effective)
        : timeline_time(timeline), clip_time(clip), layer_time(layer), effective_time(effective)
    {
    }

    timing::time timeline_time;  // the show time of the frame
    timing::time clip_time;      // the show time minus the clip start
    timing::time layer_time;     // the layer's own running time
    timing::time effective_time; // whichever of clip and layer time drives the clip
};

// One piece of effect data.
class fx_data
{
  public:
    virtual ~fx_data() = default;
    virtual int32_t get_kind() const = 0;
};

// A picture held as effect data (kind 2).
class fx_data_texture : public fx_data
{
  public:
    int32_t get_kind() const override { return 2; }
    gl::texture_rectangle texture{true};
};

// The base of every layer effect: a display name, a type name (the factory
// key and the effect's XML tag), its parameters in panel order, the input
// pictures handed in by the caller, its data holders, the show times, and
// the per-frame run. Derived effects add their working members, draw in
// `process` and, where they need it, replace the XML and the hooks.
//
// Main thread only: every effect draws with the main thread's context.
class light_fx : public noncopyable, public serializable<light_fx>
{
  public:
    // The base id of an effect no user has placed yet.
    static constexpr int32_t unassigned_base_id = -999999999;
    // The category of an effect that no creator has set.
    static constexpr fx_category default_category = 16;
    // The type of a UI event that asks for a value instead of setting it.
    static constexpr int32_t query_event_type = 31;

    light_fx(std::string name, std::string type_name, int32_t input_count);
    // Releases the data holders and leaves the list of initialised effects;
    // `release` is not called.
    virtual ~light_fx();

    // Virtual operations in the order of their slots.
    virtual int32_t get_kind() const { return 2; }
    virtual std::vector<fx_data*> get_inputs() const;
    virtual fx_data* get_output() const { return output_data_.get(); }
    virtual int32_t reserved_query() const { return 0; }
    virtual int32_t get_input_count() const { return input_count_; }
    // 0: the caller's size applies.
    virtual int32_t get_output_width() const { return 0; }
    virtual int32_t get_output_height() const { return 0; }
    virtual void set_time_code_data(std::shared_ptr<show::type::time_code_data> data) {}
    virtual void reserved_pair_hook(int32_t first, int32_t second) {}
    virtual void reserved_hook() {}
    // Called once per activation.
    virtual void init() = 0;
    // One empty picture holder per input and one for the output.
    virtual void allocate_data();
    // Frees what init made.
    virtual void release() = 0;
    // Draws the effect's result into the currently bound target.
    virtual void process(int32_t width, int32_t height) = 0;
    virtual void post_process() {}
    // process with an identity model-view matrix.
    virtual void process_identity(int32_t width, int32_t height);
    // The time the compositing renders at, in microseconds.
    virtual void set_time(int64_t usec) {}
    virtual void set_base_id(int32_t base_id) { base_id_ = base_id; }
    virtual int32_t get_base_id() const { return base_id_; }
    // A parameter event from the panel, a remote client or show control: a
    // query (type 31) writes the parameter's value into the event, any other
    // type writes the event's value into the parameter, which is then listed
    // in `changed` and applied. False when the event names no parameter (or
    // carries a value that is not a finite number, which changes nothing).
    virtual bool handle_event(kglui::event& event, std::vector<fx_parameter*>& changed);
    virtual bool handle_mouse(const kglui::mouse_data& mouse) { return false; }
    virtual std::vector<fx_parameter>& get_parameters() { return parameters_; }
    virtual const std::vector<fx_parameter>& get_parameters() const { return parameters_; }
    virtual void on_trigger(int32_t id) {}
    // The first parameter with the id gets the value; with `notify` the
    // effect takes its parameters over (apply_parameters). Unknown ids, and
    // values that are not finite, change nothing.
    virtual void set_value(int32_t id, double value, bool notify);
    // The first text parameter with the id takes the text.
    virtual void set_text(int32_t id, const std::string& text, bool notify);
    // A copy of the parameter with the id; the empty record (id -1) when none.
    virtual fx_parameter get_parameter(int32_t id) const;
    // Replaces the parameter's record (keeping its id) and raises
    // parameter_changed_ with the id.
    virtual void set_parameter(int32_t id, const fx_parameter& record);
    // The parameter panel in the container (emptied first): one widget per
    // parameter under the item id base id + parameter id, in two columns
    // (base id + 90 and + 91; the first takes the larger half) or one.
    virtual void build_panel(kglui::container* container, bool single_column);
    // Writes the parameter values into the panel's widgets; missing ones are
    // skipped.
    virtual void refresh_panel(kglui::container* container);
    // Refreshes the effect's own widgets; the generic panel calls it first.
    virtual void refresh_custom_panel(kglui::container* container) {}
    // Parameter values into the working members.
    virtual void apply_parameters() {}
    // Working members into the parameter values.
    virtual void publish_members() {}
    virtual void reserved_broadcast_hook(void* data) {}
    // The generic form: "<type_name>", per parameter "<parameter>" with "<id>"
    // and "<value>" (or "<s_value>" for the text kinds), "</type_name>".
    virtual void read(std::istream& is);
    virtual void write(std::ostream& os) const;

    // Runs init once (until deactivate) and lists the effect as initialised.
    void activate();
    // Runs release, drops the input pictures and leaves the list.
    void deactivate();
    bool is_initialised() const { return initialised_; }
    // The per-frame entry: activate, process, post_process, inside a debug
    // group (and a profiler scope when profilers are shown) named by the
    // effect's name.
    void run(int32_t width, int32_t height);
    // The picture of input `index` (sharing its GPU data); the list grows
    // with empty pictures as needed. A negative index is refused.
    void set_input_texture(int32_t index, const gl::texture& texture);
    const std::vector<gl::texture_rectangle>& get_input_textures() const { return input_textures_; }
    void release_data();
    void set_times(const fx_times& times) { times_ = times; }
    const fx_times& get_times() const { return times_; }
    void set_time_ms(double time_ms) { time_ms_ = time_ms; }
    double get_time_ms() const { return time_ms_; }

    const std::string& get_name() const { return name_; }
    const std::string& get_type_name() const { return type_name_; }
    fx_category get_category() const { return category_; }
    void set_category(fx_category category) { category_ = category; }

    // The effects that are initialised now, process-wide.
    static std::vector<light_fx*>& initialised_effects();
    // The effects of the list whose type name is `type_name` (all of them
    // for an empty name), in order.
    static std::vector<light_fx*> filter_by_type(const std::vector<light_fx*>& effects,
                                                 const std::string& type_name);

    // Raised with a parameter id by set_parameter.
    signal<int> parameter_changed_;

  protected:
    // The record of the parameter with the id, or null.
    fx_parameter* find_parameter(int32_t id);
    const fx_parameter* find_parameter(int32_t id) const;

    std::string name_;
    std::string type_name_;
    bool initialised_ = false;
    int32_t input_count_ = 0;
    std::vector<gl::texture_rectangle> input_textures_;
    std::vector<fx_parameter> parameters_;
    int32_t base_id_ = unassigned_base_id;
    std::vector<std::unique_ptr<fx_data>> input_data_;
    std::unique_ptr<fx_data> output_data_;
    fx_times times_;
    double time_ms_ = 0.0;
    fx_category category_ = default_category;
};

// Stream forms of an effect pointer: read and write its XML; a null pointer
// reads and writes nothing.
std::ostream& operator<<(std::ostream& os, const light_fx* effect);
std::istream& operator>>(std::istream& is, light_fx* effect);

} // namespace krel::media::fx
