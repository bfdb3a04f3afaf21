#include "krel/gl/ui/kglui/event.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/xml_utils.h"

#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/event";

// How deep the reader of this thread is inside sub-events, and whether the
// event it reads went past the limit.
thread_local int reading_depth = 0;
thread_local bool nesting_refused = false;

// Reads past the rest of an event whose opening token was taken, counting
// the events inside it instead of reading them.
void skip_event(std::istream& is)
{
    size_t open = 1;
    std::string token;
    while (open > 0 && is >> token)
    {
        if (token == "<kglui_event>" || token == "<kglui_event_v2>")
            ++open;
        else if (token == "</kglui_event>" || token == "</kglui_event_v2>")
            --open;
    }
}

std::unique_ptr<event> copy_of(const std::unique_ptr<event>& e)
{
    return e ? std::make_unique<event>(*e) : nullptr;
}

void write_int(std::ostream& os, const char* key, int32_t value)
{
    os << '<' << key << ">\n" << value << "\n</" << key << ">\n";
}

void write_double(std::ostream& os, const char* key, double value)
{
    os << '<' << key << ">\n" << value << "\n</" << key << ">\n";
}

void write_bool(std::ostream& os, const char* key, bool value)
{
    os << '<' << key << ">\n" << (value ? '1' : '0') << "\n</" << key << ">\n";
}

void write_text(std::ostream& os, const char* key, const std::string& value)
{
    xml_writer(os).write_text_tag(key, value);
}

void write_compact(std::ostream& os, const event& e)
{
    os << "<kglui_event_v2>\n";
    write_int(os, "type", e.type);
    write_int(os, "id", e.id);
    write_text(os, "s_id", e.s_id);
    write_int(os, "c_id", e.c_id);
    write_text(os, "cs_id", e.cs_id);
    write_int(os, "v_type", e.v_type);
    write_double(os, "d", e.d);
    write_int(os, "i", e.i);
    write_bool(os, "b", e.b);
    write_text(os, "s", e.s);
    for (int32_t v : e.lv)
        write_int(os, "lv", v);
    for (int32_t v : e.lvid)
        write_int(os, "lvid", v);
    write_bool(os, "eet", e.eet);
    write_bool(os, "ct", e.ct);
    write_bool(os, "re", e.re);
    write_bool(os, "nru", e.nru);
    write_double(os, "ad", e.ad);
    write_double(os, "bd", e.bd);
    write_double(os, "cd", e.cd);
    write_double(os, "dd", e.dd);
    write_text(os, "sd", e.sd);
    write_int(os, "et", e.et);
    write_text(os, "en", e.en);
    write_int(os, "ms", e.ms);
    os << "<kms>\n";
    write_key_modifiers_state(os, e.kms);
    os << "\n</kms>\n";
    write_bool(os, "ne", e.ne);
    if (e.undo_event && e.redo_event)
    {
        os << "<ue>\n";
        write_compact(os, *e.undo_event);
        os << "\n</ue>\n<re>\n";
        write_compact(os, *e.redo_event);
        os << "\n</re>\n";
    }
    os << "</kglui_event_v2>\n";
}

// True when the next non-blank character opens an element: the `re` key holds
// either the remote-event flag or, after `ue`, the redo event.
bool next_is_element(std::istream& is)
{
    std::streambuf* buffer = is.rdbuf();
    using traits = std::char_traits<char>;
    for (;;)
    {
        const int c = buffer->sgetc();
        if (traits::eq_int_type(c, traits::eof()))
            return false;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return c == '<';
        buffer->sbumpc();
    }
}

void read_compact(std::istream& is, event& e)
{
    xml_reader reader(is);
    reader.read_element("kglui_event_v2",
                        [&]
                        {
                            reader.add_checked_int_handler("type", e.type)
                                .add_checked_int_handler("ms", e.ms)
                                .add_enum_handler("id", e.id)
                                .add_enum_handler("c_id", e.c_id)
                                .add_enum_handler("v_type", e.v_type)
                                .add_enum_handler("i", e.i)
                                .add_enum_handler("et", e.et)
                                .add_double_handler("d", e.d)
                                .add_double_handler("ad", e.ad)
                                .add_double_handler("bd", e.bd)
                                .add_double_handler("cd", e.cd)
                                .add_double_handler("dd", e.dd)
                                .add_bool_handler("b", e.b)
                                .add_bool_handler("eet", e.eet)
                                .add_bool_handler("ct", e.ct)
                                .add_bool_handler("nru", e.nru)
                                .add_bool_handler("ne", e.ne)
                                .add_value_handler("s_id", e.s_id)
                                .add_value_handler("cs_id", e.cs_id)
                                .add_value_handler("s", e.s)
                                .add_value_handler("sd", e.sd)
                                .add_value_handler("en", e.en)
                                .add_int_list_handler("lv", e.lv)
                                .add_int_list_handler("lvid", e.lvid);
                            reader.add_handler("kms", [&] { read_key_modifiers_state(is, e.kms); });
                            reader.add_handler("ue",
                                               [&]
                                               {
                                                   e.undo_event = std::make_unique<event>();
                                                   is >> *e.undo_event;
                                               });
                            reader.add_handler("re",
                                               [&]
                                               {
                                                   if (next_is_element(is))
                                                   {
                                                       e.redo_event = std::make_unique<event>();
                                                       is >> *e.redo_event;
                                                   }
                                                   else
                                                   {
                                                       int v = 0;
                                                       is >> v;
                                                       e.re = v > 0;
                                                   }
                                               });
                        });
}

// The older tagged form, after its opening token.
void read_tagged(std::istream& is, event& e)
{
    const auto check = [&is](const std::string& opening)
    {
        const std::string closing = "</" + opening.substr(1);
        std::string token;
        is >> token;
        report_assertion(token == closing, ("token == \"" + closing + "\"").c_str(), source_file, __LINE__);
    };
    const auto read_int = [&](const std::string& tag, int32_t& value)
    {
        is >> value;
        check(tag);
    };
    const auto read_double = [&](const std::string& tag, double& value)
    {
        is >> value;
        check(tag);
    };
    const auto read_flag = [&](const std::string& tag, bool& value)
    {
        is >> value;
        check(tag);
    };
    const auto read_lines = [&](const std::string& tag, std::string& value)
    { value = string_utils::read_until_close_tag(is, "</" + tag.substr(1)); };
    const auto read_list = [&](const std::string& tag, std::vector<int32_t>& list)
    {
        const std::string closing = "</" + tag.substr(1);
        list.clear();
        std::string token;
        while (is >> token && token != closing)
            list.push_back(string_utils::to_int(token));
    };

    std::string token;
    while (is >> token && token != "</kglui_event>")
    {
        if (token == "<kglui_type>")
            read_int(token, e.type);
        else if (token == "<kglui_id>")
            read_int(token, e.id);
        else if (token == "<kglui_string_id>")
            read_lines(token, e.s_id);
        else if (token == "<caller_id>")
            read_int(token, e.c_id);
        else if (token == "<caller_string_id>")
            read_lines(token, e.cs_id);
        else if (token == "<kglui_value_type>")
        {
            int32_t v = e.v_type;
            read_int(token, v);
            e.v_type = static_cast<value_type>(v);
        }
        else if (token == "<kglui_d_value>")
            read_double(token, e.d);
        else if (token == "<kglui_i_value>")
            read_int(token, e.i);
        else if (token == "<kglui_b_value>")
            read_flag(token, e.b);
        else if (token == "<kglui_s_value>")
            read_lines(token, e.s);
        else if (token == "<kglui_l_value>")
            read_list(token, e.lv);
        else if (token == "<kglui_l_value_ids>")
            read_list(token, e.lvid);
        else if (token == "<kglui_external_trigger>")
            read_flag(token, e.eet);
        else if (token == "<kglui_cue_trigger>")
            read_flag(token, e.ct);
        else if (token == "<kglui_remote_event>")
            read_flag(token, e.re);
        else if (token == "<kglui_need_remote_update>")
            read_flag(token, e.nru);
        else if (token == "<kglui_a_data>")
            read_double(token, e.ad);
        else if (token == "<kglui_b_data>")
            read_double(token, e.bd);
        else if (token == "<kglui_c_data>")
            read_double(token, e.cd);
        else if (token == "<kglui_d_data>")
            read_double(token, e.dd);
        else if (token == "<kglui_s_data>")
            read_lines(token, e.sd);
        else if (token == "<kglui_event_type>")
            read_int(token, e.et);
        else if (token == "<kglui_event_name>")
            read_lines(token, e.en);
        else if (token == "<kglui_mouse_state>")
            read_int(token, e.ms);
        else if (token == "<key_modifiers_state>")
        {
            read_key_modifiers_state(is, e.kms);
            check(token);
        }
        else if (token == "<kglui_network_event>")
            read_flag(token, e.ne);
        else if (token == "<kglui_undo_event>")
        {
            e.undo_event = std::make_unique<event>();
            is >> *e.undo_event;
        }
        else if (token == "<kglui_redo_event>")
        {
            e.redo_event = std::make_unique<event>();
            is >> *e.redo_event;
        }
    }
    report_assertion(token == "</kglui_event>", "token == \"</kglui_event>\"", source_file, __LINE__);
}

} // namespace

event::event(int32_t type, int32_t id) : type(type), id(id), v_type(value_double) {}

event::event(int32_t type, int32_t id, int32_t value)
    : type(type), id(id), v_type(value_int), d(static_cast<double>(value)), i(value)
{
}

event::event(int32_t type, int32_t id, double value) : type(type), id(id), v_type(value_double), d(value) {}

event::event(int32_t type, int32_t id, bool value)
    : type(type), id(id), v_type(value_bool), d(value ? 1.0 : 0.0), i(value ? 1 : 0), b(value)
{
}

event::event(const event& o)
    : type(o.type), et(o.et), en(o.en), id(o.id), s_id(o.s_id), c_id(o.c_id), cs_id(o.cs_id),
      v_type(o.v_type), d(o.d), i(o.i), b(o.b), s(o.s), lv(o.lv), lvid(o.lvid), eet(o.eet), ct(o.ct),
      re(o.re), nru(o.nru), ad(o.ad), bd(o.bd), cd(o.cd), dd(o.dd), sd(o.sd), ms(o.ms), kms(o.kms), ne(o.ne),
      undo_event(copy_of(o.undo_event)), redo_event(copy_of(o.redo_event))
{
}

event& event::operator=(const event& other)
{
    if (this != &other)
    {
        event copy(other); // deep, and safe when other is one of our own sub-events
        *this = std::move(copy);
    }
    return *this;
}

std::ostream& operator<<(std::ostream& os, const event& e)
{
    os.precision(16);
    write_compact(os, e);
    os.precision(6);
    return os;
}

event::~event()
{
    std::vector<std::unique_ptr<event>> pending;
    const auto take_children = [&pending](event& from)
    {
        if (from.undo_event)
            pending.push_back(std::move(from.undo_event));
        if (from.redo_event)
            pending.push_back(std::move(from.redo_event));
    };
    take_children(*this);
    while (!pending.empty())
    {
        std::unique_ptr<event> next = std::move(pending.back());
        pending.pop_back();
        take_children(*next);
    }
}

std::istream& operator>>(std::istream& is, event& e)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<kglui_event>" && token != "<kglui_event_v2>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return is;
    }
    e = event();
    if (reading_depth > event::max_nesting)
    {
        nesting_refused = true;
        skip_event(is);
        return is;
    }
    const bool outermost = reading_depth == 0;
    if (outermost)
        nesting_refused = false;
    ++reading_depth;
    try
    {
        if (token == "<kglui_event_v2>")
        {
            is.seekg(position);
            read_compact(is, e);
        }
        else
            read_tagged(is, e);
    }
    catch (...)
    {
        --reading_depth;
        throw;
    }
    --reading_depth;
    if (outermost && nesting_refused)
    {
        nesting_refused = false;
        log_stream::warning() << "kglui::event : an event whose undo and redo events nest deeper than "
                              << event::max_nesting << " levels is refused.";
        e = event();
    }
    return is;
}

} // namespace krel::kglui

namespace krel
{

template <>
xml_writer& xml_writer::write_tag<kglui::event>(const std::string& name, const kglui::event& value)
{
    write_open(name);
    *stream_ << value;
    write_close(name);
    return *this;
}

} // namespace krel
