#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/media/fx/light_fx.h"

#include <limits>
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
    // The XML of an effect this server cannot make, kept as read so that
    // saving the stack loses nothing; empty when `fx` exists. Such an entry
    // neither runs nor exposes parameters.
    std::string kept_xml;
};

// "Stack": an ordered chain of effects over a layer. The first active effect
// receives the layer's inputs, each further active effect the previous one's
// result as its main input, and the last result is the stack's output. A
// clip keeps its effects in a stack; the stack exposes the parameter p of
// the entry with base id b under the id b + p, and reads and writes its chain
// as "<stack_fx>".
class stack_fx : public light_fx
{
  public:
    static constexpr int32_t first_base_id = 520;
    // The highest base id an entry may have: its hundred ids, and the next
    // base id after it, stay within 32 bits.
    static constexpr int32_t last_base_id = std::numeric_limits<int32_t>::max() - 100;
    // How deep stacks may hold stacks. A show file may name a stack inside a
    // stack; deeper ones are left out when read, so that reading, drawing and
    // releasing stay within the thread's stack.
    static constexpr int32_t max_nesting_depth = 8;
    // Configuration toggles: render targets from the texture manager's pool,
    // and low dynamic range targets.
    static constexpr int32_t toggle_render_target_recycler = 32;

    stack_fx();
    ~stack_fx() override;

    // Deletes every entry; no selection; input count 0.
    void clear();
    // The largest input count of the entries (0 with none), stored and returned.
    int32_t update_input_count();

    // Makes the effect of the type name through the factory and appends it
    // under the next base id (which then grows by 100), selected. Null (the
    // factory reports) for a name that names no effect, or when no base id is
    // left.
    stack_entry* add_fx(const std::string& type_name);
    // Appends, like add_fx, an effect this server cannot make, keeping its XML.
    stack_entry* add_unmade_fx(const std::string& type_name, std::string xml);

    const std::vector<stack_entry>& get_entries() const { return entries_; }
    std::vector<stack_entry>& get_entries() { return entries_; }
    int32_t get_selected_index() const { return selected_index_; }
    void set_selected_index(int32_t index) { selected_index_ = index; }
    int32_t get_next_fx_base_id() const { return next_fx_base_id_; }
    bool is_volumetric() const { return is_volumetric_; }
    void set_volumetric(bool volumetric) { is_volumetric_ = volumetric; }

    // The stack's result after process: the front texture, or the front
    // render target's colour texture when render targets are recycled.
    gl::texture_rectangle get_result() const;

    int32_t get_output_width() const override;
    int32_t get_output_height() const override;
    void reserved_pair_hook(int32_t first, int32_t second) override;
    void init() override;
    void release() override;
    void process(int32_t width, int32_t height) override;
    void set_time(int64_t usec) override;
    // The editor shows the selected entry's own panel instead.
    void build_panel(kglui::container*, bool) override {}
    void refresh_panel(kglui::container*) override {}
    bool handle_mouse(const kglui::mouse_data& mouse) override;
    // The first entry whose ids (base to base + 99) hold `id` answers for its
    // parameter (id - 520) modulo 100.
    void set_value(int32_t id, double value, bool notify) override;
    fx_parameter get_parameter(int32_t id) const override;
    void reserved_broadcast_hook(void* data) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

    int32_t volumetric_blend_mode_ = 0;
    float volumetric_opacity_ = 1.0f;

  private:
    const stack_entry* entry_of(int32_t id) const;
    light_fx* selected_effect() const;
    void append(stack_entry entry, bool select);
    // Makes the render target of the effect being run current.
    void bind_back_target(int32_t width, int32_t height, unsigned format, bool recycled);
    // Gives both render targets back to the texture manager's pool.
    void release_render_targets();

    std::vector<stack_entry> entries_;
    int32_t selected_index_ = -1;
    int32_t next_fx_base_id_ = first_base_id;
    gl::texture_rectangle front_texture_{true};
    gl::texture_rectangle back_texture_{true};
    std::unique_ptr<gl::framebuffer> framebuffer_;
    std::shared_ptr<gl::framebuffer> front_target_;
    std::shared_ptr<gl::framebuffer> back_target_;
    bool is_volumetric_ = false;
};

} // namespace krel::media::fx
