#include "krel/media/fx/stack_fx.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/xml_token_reader.h"

#include <GL/glew.h>
#include <algorithm>
#include <istream>
#include <ostream>
#include <set>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/stack_fx";

// How deep the stack being read lies (1 for a clip's own stack).
thread_local int32_t reading_depth = 0;

struct depth_guard
{
    depth_guard() { ++reading_depth; }
    ~depth_guard() { --reading_depth; }
};

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The words up to `close`, joined with single blanks.
std::string read_joined_name(xml_token_reader& reader, std::string_view close)
{
    std::string name;
    while (reader.next() && reader.token() != close)
    {
        if (!name.empty())
            name += ' ';
        name += reader.token();
    }
    return name;
}

bool opens_entry(const std::string& token)
{
    return token == "<stack_fx_iter>" || token == "<stack_fx_iter_v2>";
}

bool closes_entry(const std::string& token)
{
    return token == "</stack_fx_iter>" || token == "</stack_fx_iter_v2>";
}

// Reads words until the closing word `close` of the entry being read; the
// entries of stacks nested inside are passed over whole. The word read last
// is the closing one (or the stream has ended).
void skip_entry(xml_token_reader& reader, std::string_view close)
{
    int32_t nested = 0;
    while (reader.next())
    {
        if (opens_entry(reader.token()))
            ++nested;
        else if (closes_entry(reader.token()))
        {
            if (nested == 0 && reader.token() == close)
                return;
            nested = std::max(0, nested - 1);
        }
    }
}

// The text between the current position and the entry's closing word
// (consumed), trimmed; nested entries are passed over whole. Empty when the
// stream ends first.
std::string read_raw_until(xml_token_reader& reader, std::string_view close)
{
    std::istream& is = reader.stream();
    const std::streampos begin = is.tellg();
    std::streampos end = begin;
    int32_t nested = 0;
    for (;;)
    {
        const std::streampos before = is.tellg();
        if (!reader.next())
            break;
        if (opens_entry(reader.token()))
            ++nested;
        else if (closes_entry(reader.token()))
        {
            if (nested == 0 && reader.token() == close)
            {
                end = before;
                break;
            }
            nested = std::max(0, nested - 1);
        }
    }
    if (!reader.ok() || begin == std::streampos(std::streamoff(-1)) ||
        end == std::streampos(std::streamoff(-1)))
        return {};
    const std::streampos after = is.tellg();
    std::string raw(static_cast<size_t>(end - begin), '\0');
    is.seekg(begin);
    is.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    is.seekg(after);
    return trimmed(raw);
}

bool recycles_render_targets()
{
    return config_singleton::instance()->get_toggle(stack_fx::toggle_render_target_recycler);
}

// Opaque white drawing colour and a transparent black clear, restored when
// the scope ends.
class cleared_pass
{
  public:
    cleared_pass()
    {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

  private:
    gl::state_keeper colour_{gl::gs_current_color};
    gl::state_keeper clear_colour_{gl::gs_color_clear_value};
};

} // namespace

stack_fx::stack_fx() : light_fx("Stack", "stack_fx", 2)
{
    input_count_ = 0; // the largest input count of its entries
}

stack_fx::~stack_fx()
{
    entries_.clear();
    release_render_targets();
    framebuffer_.reset();
}

void stack_fx::clear()
{
    entries_.clear();
    input_count_ = 0;
    selected_index_ = -1;
}

int32_t stack_fx::update_input_count()
{
    int32_t count = 0;
    for (const stack_entry& entry : entries_)
        if (entry.fx)
            count = std::max(count, entry.fx->get_input_count());
    input_count_ = count;
    return count;
}

void stack_fx::append(stack_entry entry, bool select)
{
    if (entry.fx)
        entry.fx->set_base_id(base_id_);
    entries_.push_back(std::move(entry));
    if (select)
        selected_index_ = static_cast<int32_t>(entries_.size()) - 1;
    update_input_count();
}

stack_entry* stack_fx::add_fx(const std::string& type_name)
{
    if (next_fx_base_id_ > last_base_id)
    {
        log_stream::error("fx") << "stack_fx : no base id is left for another effect.";
        return nullptr;
    }
    std::unique_ptr<light_fx> effect = fx_factory::instance()->create_fx(type_name);
    if (!effect)
        return nullptr;
    stack_entry entry;
    entry.fx = std::move(effect);
    entry.base_id = next_fx_base_id_;
    entry.type_name = type_name;
    next_fx_base_id_ += 100;
    append(std::move(entry), true);
    return &entries_.back();
}

stack_entry* stack_fx::add_unmade_fx(const std::string& type_name, std::string xml)
{
    if (next_fx_base_id_ > last_base_id)
        return nullptr;
    stack_entry entry;
    entry.base_id = next_fx_base_id_;
    entry.type_name = type_name;
    entry.kept_xml = trimmed(xml);
    next_fx_base_id_ += 100;
    append(std::move(entry), true);
    return &entries_.back();
}

const stack_entry* stack_fx::entry_of(int32_t id) const
{
    for (const stack_entry& entry : entries_)
        if (int64_t(id) >= entry.base_id && int64_t(id) <= int64_t(entry.base_id) + 99)
            return &entry;
    return nullptr;
}

light_fx* stack_fx::selected_effect() const
{
    if (selected_index_ < 0 || size_t(selected_index_) >= entries_.size())
        return nullptr;
    return entries_[size_t(selected_index_)].fx.get();
}

gl::texture_rectangle stack_fx::get_result() const
{
    if (recycles_render_targets() && front_target_)
        return front_target_->get_texture();
    return front_texture_;
}

int32_t stack_fx::get_output_width() const
{
    int32_t width = 0;
    for (const stack_entry& entry : entries_)
        if (entry.active && entry.fx)
            width = std::max(width, entry.fx->get_output_width());
    return width;
}

int32_t stack_fx::get_output_height() const
{
    int32_t height = 0;
    for (const stack_entry& entry : entries_)
        if (entry.active && entry.fx)
            height = std::max(height, entry.fx->get_output_height());
    return height;
}

void stack_fx::reserved_pair_hook(int32_t first, int32_t second)
{
    if (light_fx* effect = selected_effect())
        effect->reserved_pair_hook(first, second);
}

void stack_fx::init()
{
    for (stack_entry& entry : entries_)
        if (entry.fx)
            entry.fx->activate();
}

void stack_fx::release()
{
    for (stack_entry& entry : entries_)
        if (entry.fx)
            entry.fx->deactivate();
    front_texture_.reset_shared_data();
    back_texture_.reset_shared_data();
    if (recycles_render_targets())
    {
        if (framebuffer_)
            framebuffer_->release_context_data();
        release_render_targets();
    }
}

void stack_fx::release_render_targets()
{
    for (std::shared_ptr<gl::framebuffer>* target : {&front_target_, &back_target_})
    {
        if (*target && !gl::tex_manager::is_shutting_down())
            gl::tex_manager::instance()->release_FB(*target);
        target->reset();
    }
}

void stack_fx::set_time(int64_t usec)
{
    for (stack_entry& entry : entries_)
        if (entry.fx)
            entry.fx->set_time(usec);
}

bool stack_fx::handle_mouse(const kglui::mouse_data& mouse)
{
    light_fx* effect = selected_effect();
    return effect != nullptr && effect->handle_mouse(mouse);
}

void stack_fx::reserved_broadcast_hook(void* data)
{
    for (stack_entry& entry : entries_)
        if (entry.fx)
            entry.fx->reserved_broadcast_hook(data);
}

void stack_fx::set_value(int32_t id, double value, bool notify)
{
    const stack_entry* entry = entry_of(id);
    if (entry && entry->fx)
        entry->fx->set_value((id - first_base_id) % 100, value, notify);
}

fx_parameter stack_fx::get_parameter(int32_t id) const
{
    const stack_entry* entry = entry_of(id);
    if (entry && entry->fx)
        return entry->fx->get_parameter((id - first_base_id) % 100);
    return fx_parameter();
}

void stack_fx::bind_back_target(int32_t width, int32_t height, unsigned format, bool recycled)
{
    if (recycled)
    {
        back_target_->bind();
        back_target_->push_viewport(0, 0, width, height);
    }
    else
    {
        back_texture_.ensure_size(width, height, format);
        framebuffer_->attach_texture(back_texture_, 0, 0);
        framebuffer_->push_viewport(0, 0, width, height);
    }
}

void stack_fx::process(int32_t width, int32_t height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    const unsigned format = gl::default_internal_format();
    const bool recycled = recycles_render_targets();
    if (!framebuffer_)
        framebuffer_ = std::make_unique<gl::framebuffer>();
    if (recycled)
    {
        front_texture_.reset_shared_data();
        back_texture_.reset_shared_data();
        framebuffer_->release_context_data();
        gl::tex_manager* manager = gl::tex_manager::instance();
        for (std::shared_ptr<gl::framebuffer>* target : {&front_target_, &back_target_})
            if (!*target || !(*target)->matches(width, height, format))
            {
                if (*target)
                    manager->release_FB(*target);
                *target = manager->allocate_FB(width, height, format);
            }
    }
    else
        release_render_targets();

    const bool has_input = !input_textures_.empty() && input_textures_[0].is_valid();
    const bool any_active =
        std::any_of(entries_.begin(), entries_.end(), [](const stack_entry& e) { return e.active && e.fx; });
    if (any_active)
    {
        gl::texture_rectangle current(true);
        if (has_input)
            current = input_textures_[0];
        gl::texture_rectangle second(true);
        if (input_textures_.size() > 1 && input_textures_[1].is_valid())
            second = input_textures_[1];
        else if (has_input)
            second = input_textures_[0];

        if (!recycled)
            framebuffer_->bind();
        for (stack_entry& entry : entries_)
        {
            if (!entry.active || !entry.fx)
                continue;
            light_fx& effect = *entry.fx;
            if (effect.get_input_count() >= 1)
                effect.set_input_texture(0, current);
            if (effect.get_input_count() >= 2)
                effect.set_input_texture(1, second);
            effect.set_times(times_);
            effect.set_time_ms(time_ms_);
            bind_back_target(width, height, format, recycled);
            {
                cleared_pass pass;
                if (is_volumetric_)
                {
                    effect.activate();
                    effect.process_identity(width, height);
                    effect.post_process();
                }
                else
                    effect.run(width, height);
            }
            if (recycled)
            {
                back_target_->pop_viewport();
                back_target_->unbind();
                current = back_target_->get_texture();
                std::swap(front_target_, back_target_);
            }
            else
            {
                framebuffer_->pop_viewport();
                framebuffer_->detach(0);
                current = back_texture_;
                front_texture_.swap(back_texture_);
            }
        }
        if (!recycled)
            framebuffer_->unbind();
    }
    else if (has_input)
    {
        // Nothing runs: the input passes through.
        if (recycled)
        {
            front_target_->bind();
            front_target_->push_viewport(0, 0, width, height);
        }
        else
        {
            framebuffer_->bind();
            front_texture_.ensure_size(width, height, format);
            framebuffer_->attach_texture(front_texture_, 0, 0);
            framebuffer_->push_viewport(0, 0, width, height);
        }
        {
            cleared_pass pass;
            input_textures_[0].draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
        }
        if (recycled)
        {
            front_target_->pop_viewport();
            front_target_->unbind();
        }
        else
        {
            framebuffer_->pop_viewport();
            framebuffer_->detach(0);
            framebuffer_->unbind();
        }
    }
}

void stack_fx::write(std::ostream& os) const
{
    os << "<stack_fx>\n";
    for (const stack_entry& entry : entries_)
    {
        os << "\n<stack_fx_iter_v2>\n<fx_name>\n"
           << entry.type_name << "\n</fx_name>\n<fx_base_id>\n"
           << entry.base_id << "\n</fx_base_id>\n<fx_active>\n"
           << (entry.active ? 1 : 0) << "\n</fx_active>\n";
        if (entry.fx)
            entry.fx->write(os);
        else if (!entry.kept_xml.empty())
            os << entry.kept_xml << '\n';
        os << "\n</stack_fx_iter_v2>\n";
    }
    os << "<selected_index>\n"
       << selected_index_ << "\n</selected_index>\n<next_fx_base_id>\n"
       << next_fx_base_id_ << "\n</next_fx_base_id>\n<is_volumetric>\n"
       << (is_volumetric_ ? 1 : 0) << "\n</is_volumetric>\n\n</stack_fx>\n";
}

void stack_fx::read(std::istream& is)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<stack_fx>"))
        return;
    depth_guard depth;
    clear();
    selected_index_ = -1;
    next_fx_base_id_ = first_base_id;
    // A stack inside this one would lie deeper than stacks may nest.
    const bool nesting_full = reading_depth >= max_nesting_depth;
    const auto refused = [&](const std::string& name)
    {
        if (name != "stack_fx" || !nesting_full)
            return false;
        log_stream::error("fx") << "stack_fx : stacks nest deeper than " << max_nesting_depth
                                << " levels; the inner stack is left out.";
        return true;
    };
    while (reader.inside("</stack_fx>"))
    {
        reader.next();
        const std::string token = reader.token();
        if (token == "<stack_fx_iter>")
        {
            // The older form: the entry takes the next base id and the selection.
            std::string name;
            reader.next();
            if (reader.token() == "<fx_name>")
            {
                name = read_joined_name(reader, "</fx_name>");
                reader.check("</fx_name>");
            }
            if (refused(name))
                skip_entry(reader, "</stack_fx_iter>");
            else if (stack_entry* entry = add_fx(name))
            {
                entry->fx->read(is);
                reader.expect("</stack_fx_iter>");
            }
            else
                add_unmade_fx(name, read_raw_until(reader, "</stack_fx_iter>"));
        }
        else if (token == "<stack_fx_iter_v2>")
        {
            std::string name;
            int32_t base_id = 0;
            bool active = true;
            while (reader.next() && reader.token() != "</fx_active>")
            {
                if (reader.token() == "<fx_name>")
                {
                    name = read_joined_name(reader, "</fx_name>");
                    reader.check("</fx_name>");
                }
                else if (reader.token() == "<fx_base_id>")
                    reader.read_element(base_id, "</fx_base_id>");
                else if (reader.token() == "<fx_active>")
                {
                    reader.read_flag(active);
                    reader.next();
                    break;
                }
            }
            reader.check("</fx_active>");
            if (refused(name))
            {
                skip_entry(reader, "</stack_fx_iter_v2>");
                continue;
            }
            stack_entry entry;
            entry.type_name = name;
            entry.base_id = base_id;
            entry.active = active;
            entry.fx = fx_factory::instance()->create_fx(name);
            if (entry.fx)
            {
                entry.fx->read(is);
                reader.expect("</stack_fx_iter_v2>");
            }
            else
                entry.kept_xml = read_raw_until(reader, "</stack_fx_iter_v2>");
            append(std::move(entry), false);
        }
        else if (token == "<current_fx>")
        {
            while (reader.next() && reader.token() != "</current_fx>")
            {
            }
            reader.check("</current_fx>");
        }
        else if (token == "<selected_index>")
            reader.read_element(selected_index_, "</selected_index>");
        else if (token == "<next_fx_base_id>")
        {
            int32_t next = first_base_id;
            if (reader.read_element(next, "</next_fx_base_id>"))
            {
                if (next > last_base_id)
                    log_stream::error("fx")
                        << "stack_fx : the next base id " << next << " leaves no room for an effect's ids; "
                        << next_fx_base_id_ << " is kept.";
                else
                    next_fx_base_id_ = next;
            }
        }
        else if (token == "<is_volumetric>")
        {
            reader.read_flag(is_volumetric_);
            reader.expect("</is_volumetric>");
        }
    }
    reader.check("</stack_fx>");

    // Base ids are made unique in entry order: one of 520 or more that no
    // earlier entry took stays; any other takes the next free base. Base ids
    // too high for an effect's hundred ids count as taken.
    std::set<int32_t> taken;
    int32_t largest = 0;
    for (auto it = entries_.begin(); it != entries_.end();)
    {
        stack_entry& entry = *it;
        const bool fits = entry.base_id <= last_base_id;
        if (fits)
        {
            largest = std::max(largest, entry.base_id);
            next_fx_base_id_ = std::max(next_fx_base_id_, largest + 100);
        }
        if (!fits || entry.base_id < first_base_id || taken.count(entry.base_id) != 0)
        {
            if (next_fx_base_id_ > last_base_id)
            {
                log_stream::error("fx") << "stack_fx : no base id is left for the effect " << entry.type_name
                                        << "; it is left out.";
                it = entries_.erase(it);
                continue;
            }
            entry.base_id = next_fx_base_id_;
            next_fx_base_id_ += 100;
        }
        taken.insert(entry.base_id);
        ++it;
    }
    update_input_count();
}

} // namespace krel::media::fx
