#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::system
{

// The class of key a key list makes: 1 projector keys, 2 LED processor keys,
// any other value plain keys.
enum key_type : int32_t
{
    key_type_plain = 0,
    key_type_projector = 1,
    key_type_led_processor = 2,
};

} // namespace krel::system

namespace krel::sg
{

// A named, numbered state of a primitive that the operator stores and recalls
// (shown as a preset). The plain key holds a pose and an opacity; projector
// and LED processor keys extend it.
class primitive_animation_key
{
public:
    primitive_animation_key(std::string key_name, int32_t key_id);
    virtual ~primitive_animation_key() = default;

    // 0 plain, 1 projector, 2 LED processor.
    virtual int32_t type() const { return 0; }
    // A new key of the same class holding the same values.
    virtual std::unique_ptr<primitive_animation_key> clone() const;
    // Copies the values of a key of the same class (the base fields here).
    virtual void assign(const primitive_animation_key& other);

    std::string name;
    int32_t id;
    math::vector3d translate{0.0, 0.0, 0.0};
    math::vector3d scale{1.0, 1.0, 1.0};
    math::vector3d rotate{0.0, 0.0, 0.0}; // degrees
    double axis_rotate_angle = 0.0;       // degrees
    double opacity = 1.0;
    double opacity_dur = 2.0; // seconds
};

// The animation keys of one primitive, the id of its current key, the class
// of key it makes and the auto-save lock (setters leave the keys alone while
// it is on).
class primitive_key_list
{
public:
    primitive_key_list() = default;
    // Deep copy: every key of its own class.
    primitive_key_list(const primitive_key_list& other);
    primitive_key_list& operator=(const primitive_key_list& other);
    ~primitive_key_list();

    // Adds a key with the lowest unused id from 1, named "Preset N" when the
    // name is empty, as a copy of the current key when that one is of the same
    // class, and makes it current. Returns the id.
    int32_t add_key(const std::string& name);
    // Makes the key at the index current; an index outside the list changes
    // nothing.
    void select_key(int index);
    primitive_animation_key* get_key(int index) const;
    // The key whose id is the current id (the last one when ids repeat).
    primitive_animation_key* get_current_key() const;
    // The index of the first key with the current id, -1 when none.
    int get_current_index() const;
    // The key with the id (the last one when ids repeat).
    primitive_animation_key* find_key(int32_t id) const;
    int size() const { return static_cast<int>(keys_.size()); }
    // Deletes every key; the current id stays.
    void clear();
    // Drops what projector keys hold of a deleted primitive (its views and
    // links); plain keys hold nothing of other primitives.
    void remove_primitive_references(int32_t primitive_id);
    // Appends a key (the list takes it over).
    void append_key(std::unique_ptr<primitive_animation_key> key);
    // Destroys the key at the index; when it was current, the key after it
    // becomes current (the one before it at the end, none when it was
    // alone). False, with no change, for an index outside the list.
    bool remove_key(int index);
    // Swaps the key with the one above (up) or below; false, with no change,
    // outside the list, for up at 0 and down at the last index.
    bool swap_keys(int index, bool up);
    // The index of the first key with the id, -1 when none.
    int find_key_index(int32_t id) const;

    int32_t get_current_id() const { return current_id_; }
    void set_current_id(int32_t id) { current_id_ = id; }
    int32_t get_key_type() const { return key_type_; }
    void set_key_type(int32_t type) { key_type_ = type; }
    bool is_auto_save_locked() const { return auto_save_locked_; }
    void set_auto_save_locked(bool locked) { auto_save_locked_ = locked; }

    // A key of the class `type` names: projector keys for 1; LED processor
    // keys come with the LED processors, until then plain keys.
    static std::unique_ptr<primitive_animation_key> make_key(int32_t type, const std::string& name,
                                                             int32_t id);

private:
    std::vector<std::unique_ptr<primitive_animation_key>> keys_;
    int32_t current_id_ = -1;
    int32_t key_type_ = system::key_type_plain;
    bool auto_save_locked_ = false;
};

// The <pski_save> element. Reading clears the list first; a first token that
// is not <pski_save> leaves the list and the stream as they were.
std::istream& operator>>(std::istream& is, primitive_key_list& list);
// Writes the element without a line feed after its closing tag.
std::ostream& operator<<(std::ostream& os, const primitive_key_list& list);

} // namespace krel::sg
