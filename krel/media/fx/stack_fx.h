#pragma once

#include "krel/media/fx/light_fx.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::media::fx
{

// One effect of a stack: its effect, the first of the hundred ids under which
// the stack exposes the effect's parameters, and whether it runs.
struct stack_entry
{
    std::unique_ptr<light_fx> fx;
    int32_t base_id = 520;
    bool active = true;
    // The effect's type name; kept also for an effect this server cannot make.
    std::string type_name;
    // The XML of an effect that could not be made, kept as read so that saving
    // the stack loses nothing; empty when `fx` exists.
    std::string kept_xml;
};

// The effect stack of an FX Stack clip: an ordered chain of effects. It
// exposes the parameter p of the entry with base id b under the id b + p,
// and reads and writes its chain as "<stack_fx>". Drawing the chain comes
// with the effects.
class stack_fx : public light_fx
{
  public:
    static constexpr int32_t first_base_id = 520;

    stack_fx();
    ~stack_fx() override = default;

    // Deletes every entry; no selection; input count 0.
    void clear();
    // The largest input count of the entries (0 with none), stored and returned.
    int32_t update_input_count();

    // Makes the effect of the type name through the factory and appends it
    // under the next base id (which then grows by 100), selected. Null (the
    // factory reports) for a name that names no effect.
    stack_entry* add_fx(const std::string& type_name);
    // Appends, like add_fx, an effect this server cannot make, keeping its XML.
    stack_entry* add_unmade_fx(const std::string& type_name, std::string xml);

    const std::vector<stack_entry>& get_entries() const { return entries_; }
    std::vector<stack_entry>& get_entries() { return entries_; }
    int32_t get_selected_index() const { return selected_index_; }
    int32_t get_next_fx_base_id() const { return next_fx_base_id_; }
    bool is_volumetric() const { return is_volumetric_; }
    void set_volumetric(bool volumetric) { is_volumetric_ = volumetric; }

    // The first entry whose ids (base to base + 99) hold `id` answers for its
    // parameter (id - 520) modulo 100.
    void set_value(int32_t id, double value, bool notify) override;
    fx_parameter get_parameter(int32_t id) const override;

    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

  private:
    const stack_entry* entry_of(int32_t id) const;
    void append(stack_entry entry, bool select);

    std::vector<stack_entry> entries_;
    int32_t selected_index_ = -1;
    int32_t next_fx_base_id_ = first_base_id;
    bool is_volumetric_ = false;
};

} // namespace krel::media::fx
