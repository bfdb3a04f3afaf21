#include "krel/sg/primitive_key_list.h"

#include "krel/sg/led/led_processor.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/sg_xml.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/primitive_impl";

void read_plain_key(std::istream& is, primitive_animation_key& key)
{
    std::string token;
    while (is >> token && token != "</pski_iter>")
    {
        if (token == "<name>")
            key.name = xml::read_text(is, "</name>", source_file, "no name");
        else if (token == "<id>")
        {
            is >> key.id;
            xml::check_close(is, "</id>", source_file);
        }
        else if (token == "<scale>")
        {
            math::read_vector3(is, key.scale);
            xml::check_close(is, "</scale>", source_file);
        }
        else if (token == "<translate>")
        {
            math::read_vector3(is, key.translate);
            xml::check_close(is, "</translate>", source_file);
        }
        else if (token == "<rotate>")
        {
            math::read_vector3(is, key.rotate);
            xml::check_close(is, "</rotate>", source_file);
        }
        else if (token == "<axis_rotate_angle>")
        {
            is >> key.axis_rotate_angle;
            xml::check_close(is, "</axis_rotate_angle>", source_file);
        }
        else if (token == "<opacity>")
        {
            is >> key.opacity;
            xml::check_close(is, "</opacity>", source_file);
        }
        else if (token == "<opacity_dur>")
        {
            is >> key.opacity_dur;
            xml::check_close(is, "</opacity_dur>", source_file);
        }
    }
    xml::check_token(token, "</pski_iter>", source_file);
}

} // namespace

primitive_animation_key::primitive_animation_key(std::string key_name, int32_t key_id)
    : name(std::move(key_name)), id(key_id)
{
}

std::unique_ptr<primitive_animation_key> primitive_animation_key::clone() const
{
    auto copy = std::make_unique<primitive_animation_key>(name, id);
    copy->assign(*this);
    return copy;
}

void primitive_animation_key::assign(const primitive_animation_key& other)
{
    name = other.name;
    id = other.id;
    translate = other.translate;
    scale = other.scale;
    rotate = other.rotate;
    axis_rotate_angle = other.axis_rotate_angle;
    opacity = other.opacity;
    opacity_dur = other.opacity_dur;
}

primitive_key_list::primitive_key_list(const primitive_key_list& other)
    : current_id_(other.current_id_), key_type_(other.key_type_), auto_save_locked_(other.auto_save_locked_)
{
    for (const auto& key : other.keys_)
        if (key)
            keys_.push_back(key->clone());
}

primitive_key_list& primitive_key_list::operator=(const primitive_key_list& other)
{
    if (this != &other)
    {
        primitive_key_list copy(other);
        keys_ = std::move(copy.keys_);
        current_id_ = copy.current_id_;
        key_type_ = copy.key_type_;
        auto_save_locked_ = copy.auto_save_locked_;
    }
    return *this;
}

primitive_key_list::~primitive_key_list() = default;

std::unique_ptr<primitive_animation_key> primitive_key_list::make_key(int32_t type, const std::string& name,
                                                                      int32_t id)
{
    if (type == system::key_type_projector)
        return std::make_unique<projector_animation_key>(name, id);
    if (type == system::key_type_led_processor)
        return std::make_unique<led_processor_animation_key>(name, id);
    return std::make_unique<primitive_animation_key>(name, id);
}

int32_t primitive_key_list::add_key(const std::string& name)
{
    std::vector<int32_t> ids;
    for (const auto& key : keys_)
        ids.push_back(key->id);
    std::sort(ids.begin(), ids.end());
    int32_t id = 1;
    for (const int32_t used : ids)
        if (used == id)
            ++id;
        else if (used > id)
            break;
    const std::string key_name = name.empty() ? "Preset " + std::to_string(id) : name;
    std::unique_ptr<primitive_animation_key> key = make_key(key_type_, key_name, id);
    if (const primitive_animation_key* current = get_current_key(); current && current->type() == key->type())
    {
        key->assign(*current);
        key->name = key_name;
        key->id = id;
    }
    keys_.push_back(std::move(key));
    current_id_ = id;
    return id;
}

void primitive_key_list::select_key(int index)
{
    if (const primitive_animation_key* key = get_key(index))
        current_id_ = key->id;
}

primitive_animation_key* primitive_key_list::get_key(int index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    return keys_[size_t(index)].get();
}

primitive_animation_key* primitive_key_list::get_current_key() const
{
    return find_key(current_id_);
}

int primitive_key_list::get_current_index() const
{
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] && keys_[i]->id == current_id_)
            return static_cast<int>(i);
    return -1;
}

primitive_animation_key* primitive_key_list::find_key(int32_t id) const
{
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it)
        if (*it && (*it)->id == id)
            return it->get();
    return nullptr;
}

void primitive_key_list::clear()
{
    keys_.clear();
}

void primitive_key_list::remove_primitive_references(int32_t primitive_id)
{
    for (const auto& key : keys_)
        if (key && key->type() == system::key_type_projector)
            static_cast<projector_animation_key&>(*key).remove_primitive_references(primitive_id);
}

void primitive_key_list::append_key(std::unique_ptr<primitive_animation_key> key)
{
    if (key)
        keys_.push_back(std::move(key));
}

std::istream& operator>>(std::istream& is, primitive_key_list& list)
{
    if (!xml::read_open_tag(is, "<pski_save>"))
        return is;
    list.clear();
    std::string token;
    while (is >> token && token != "</pski_save>")
    {
        if (token == "<pski_iter>")
        {
            auto key = std::make_unique<primitive_animation_key>("State Key", -1);
            read_plain_key(is, *key);
            list.append_key(std::move(key));
        }
        else if (token == "<pjakt_iter>")
        {
            auto key = std::make_unique<projector_animation_key>("State Key", -1);
            key->read(is);
            const std::string closing = xml::read_token(is);
            list.append_key(std::move(key));
            xml::check_token(closing, "</pjakt_iter>", source_file);
        }
        else if (token == "<lpakt_iter>")
        {
            auto key = std::make_unique<led_processor_animation_key>("State Key", -1);
            key->read(is);
            const std::string closing = xml::read_token(is);
            list.append_key(std::move(key));
            xml::check_token(closing, "</lpakt_iter>", source_file);
        }
        else if (token == "<current_id>")
        {
            int32_t id = -1;
            is >> id;
            list.set_current_id(id);
            xml::check_close(is, "</current_id>", source_file);
        }
        else if (token == "<key_type>" || token == "<::krel::system::key_type>")
        {
            int32_t type = 0;
            is >> type;
            list.set_key_type(type);
            const std::string closing = xml::read_token(is);
            report_assertion(closing == "</key_type>" || closing == "</::krel::system::key_type>",
                             "token == \"</key_type>\" || token == \"</::krel::system::key_type>\"",
                             source_file, __LINE__);
        }
        else if (token == "<auto_save_locked>")
        {
            bool locked = false;
            is >> locked;
            list.set_auto_save_locked(locked);
            xml::check_close(is, "</auto_save_locked>", source_file);
        }
    }
    xml::check_token(token, "</pski_save>", source_file);
    return is;
}

std::ostream& operator<<(std::ostream& os, const primitive_key_list& list)
{
    os << "<pski_save>\n";
    xml::write_element(os, "key_type", int(list.get_key_type()));
    for (int i = 0; i < list.size(); ++i)
    {
        const primitive_animation_key* key = list.get_key(i);
        if (!key)
            continue;
        if (key->type() == system::key_type_projector)
        {
            os << "<pjakt_iter>\n";
            static_cast<const projector_animation_key*>(key)->write(os);
            os << "</pjakt_iter>\n";
            continue;
        }
        if (key->type() == system::key_type_led_processor)
        {
            os << "<lpakt_iter>\n";
            static_cast<const led_processor_animation_key*>(key)->write(os);
            os << "</lpakt_iter>\n";
            continue;
        }
        os << "<pski_iter>\n";
        xml::write_text_element(os, "name", key->name);
        os << "<id> " << key->id << " </id>\n";
        xml::write_element(os, "scale", key->scale);
        xml::write_element(os, "translate", key->translate);
        xml::write_element(os, "rotate", key->rotate);
        xml::write_element(os, "axis_rotate_angle", key->axis_rotate_angle);
        xml::write_element(os, "opacity", key->opacity);
        xml::write_element(os, "opacity_dur", key->opacity_dur);
        os << "</pski_iter>\n";
    }
    xml::write_element(os, "current_id", int(list.get_current_id()));
    os << "<auto_save_locked>\n"
       << (list.is_auto_save_locked() ? 1 : 0) << "\n</auto_save_locked>\n\n</pski_save>";
    return os;
}

bool primitive_key_list::remove_key(int index)
{
    if (index < 0 || index >= size())
        return false;
    if (keys_[size_t(index)]->id == current_id_)
    {
        if (size() == 1)
            current_id_ = -1;
        else if (index == size() - 1)
            current_id_ = keys_[size_t(index) - 1]->id;
        else
            current_id_ = keys_[size_t(index) + 1]->id;
    }
    keys_.erase(keys_.begin() + index);
    return true;
}

bool primitive_key_list::swap_keys(int index, bool up)
{
    const int other = up ? index - 1 : index + 1;
    if (index < 0 || index >= size() || other < 0 || other >= size())
        return false;
    std::swap(keys_[size_t(index)], keys_[size_t(other)]);
    return true;
}

int primitive_key_list::find_key_index(int32_t id) const
{
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i]->id == id)
            return int(i);
    return -1;
}

} // namespace krel::sg
