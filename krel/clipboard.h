#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <memory>
#include <string>

namespace krel
{

class xml_stream;

// One copied record: a kind of content and an XML tree holding it. Plain
// text is the kind "text_type", with one "text_value" element.
class clipboard_data
{
public:
    // A record with the next id, the type and no data.
    explicit clipboard_data(std::string type = {});

    static clipboard_data from_text(const std::string& text);
    // The text of a "text_type" record whose element is "text_value"; else empty.
    std::string to_text() const;

    void set_data(std::shared_ptr<xml_stream> data) { data_ = std::move(data); }
    std::shared_ptr<xml_stream> get_data() const { return data_; }
    int32_t get_id() const { return id_; }
    const std::string& get_type() const { return type_; }

private:
    int32_t id_;
    std::string type_;
    std::shared_ptr<xml_stream> data_;
};

// Copy and paste inside the program: the last copied record. Text also goes
// to the desktop's clipboard (as UTF-8, the program's text being
// Windows-1252), so that it can be pasted into other programs and text
// copied there pasted here. Every other kind stays inside the program.
// Meant for the thread of the user interface.
class clipboard : public singleton<clipboard>
{
public:
    clipboard();

    // Keeps the record; a text record's text also goes to the desktop's
    // clipboard, which any other record empties.
    void set_data(const clipboard_data& record);
    // Text that the desktop's clipboard holds (another program's, or ours)
    // as a new text record; else the record kept.
    clipboard_data get_data();

private:
    clipboard_data data_;
    uint32_t format_id_;
};

} // namespace krel
