#include "krel/media/fx/stack_fx.h"

#include "krel/media/fx/fx_factory.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/stack_fx";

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

// The text between the current position and the token `close` (consumed),
// trimmed; the check reports when the stream ends first.
std::string read_raw_until(xml_token_reader& reader, std::string_view close)
{
    std::istream& is = reader.stream();
    const std::streampos begin = is.tellg();
    std::streampos end = begin;
    for (;;)
    {
        const std::streampos before = is.tellg();
        if (!reader.next())
            break;
        if (reader.token() == close)
        {
            end = before;
            break;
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

} // namespace

stack_fx::stack_fx() : light_fx("Stack", "stack_fx", 2)
{
    input_count_ = 0; // the largest input count of its entries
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
        if (id >= entry.base_id && id <= entry.base_id + 99)
            return &entry;
    return nullptr;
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
    clear();
    selected_index_ = -1;
    next_fx_base_id_ = first_base_id;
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
            if (stack_entry* entry = add_fx(name))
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
            reader.read_element(next_fx_base_id_, "</next_fx_base_id>");
        else if (token == "<is_volumetric>")
        {
            reader.read_flag(is_volumetric_);
            reader.expect("</is_volumetric>");
        }
    }
    reader.check("</stack_fx>");

    // Base ids are made unique in entry order: one of 520 or more that no
    // earlier entry took stays; any other takes the next free base.
    std::set<int32_t> taken;
    int32_t largest = 0;
    for (stack_entry& entry : entries_)
    {
        largest = std::max(largest, entry.base_id);
        next_fx_base_id_ = std::max(next_fx_base_id_, largest + 100);
        if (entry.base_id < first_base_id || taken.count(entry.base_id) != 0)
        {
            entry.base_id = next_fx_base_id_;
            next_fx_base_id_ += 100;
        }
        taken.insert(entry.base_id);
    }
}

} // namespace krel::media::fx
