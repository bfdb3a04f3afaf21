// The sequence list's element "<sequence_interface>", the single-sequence
// text of the server exchange and the import of ".seq" files.
#include "krel/log_manager_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_ids.h"
#include "krel/timing/date_time.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace krel::show
{

namespace
{

constexpr const char* list_source = "krel/show/sequence_interface";
constexpr const char* exchange_source = "krel/show/sequence_interface_impl";

// The largest valid ids in use, by kind.
struct largest_ids
{
    int32_t sequence = -1;
    int32_t sub_sequence = -1;
    int32_t layer = -1;
    int32_t clip = -1;
};

void raise(int32_t& largest, int32_t id)
{
    if (is_valid_show_id(id))
        largest = std::max(largest, id);
}

largest_ids find_largest_ids(const std::vector<sequence*>& sequences)
{
    largest_ids ids;
    for (const sequence* s : sequences)
    {
        raise(ids.sequence, s->get_id());
        for (const auto& sub : s->get_sub_sequences())
        {
            raise(ids.sub_sequence, sub->get_id());
            for (const auto& l : sub->get_layers())
            {
                raise(ids.layer, l->get_id());
                for (const auto& clip : l->get_containers())
                    raise(ids.clip, clip->get_id());
            }
        }
    }
    return ids;
}

void log_warning(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_warning, "sequence_interface",
                                         timing::date_time(timing::date_time::now), "");
}

} // namespace

void sequence_interface::write_xml(std::ostream& os) const
{
    const std::vector<sequence*> list = get_sequences();
    os << "<sequence_interface>\n";
    os << "<next_generate_sequence_id> " << next_generate_sequence_id_ << " </next_generate_sequence_id>\n";
    os << "<current_sequence_id> " << current_sequence_id_ << " </current_sequence_id>\n";
    os << "<next_generate_sub_sequence_id> " << get_next_sub_sequence_id()
       << " </next_generate_sub_sequence_id>\n";
    os << "<next_generate_layer_id>\n" << get_next_layer_id() << "\n</next_generate_layer_id>\n";
    os << "<next_generate_container_id>\n" << get_next_container_id() << "\n</next_generate_container_id>\n";
    os << "<cft>\n" << cft_ << "\n</cft>\n";
    os << "<cfe>\n" << (cfe_ ? 1 : 0) << "\n</cfe>\n";
    os << "<ssd_list>\n";
    for (const sequence* s : list)
        os << "<ssd_list_iter>\n" << *s << "\n</ssd_list_iter>\n";
    os << "</ssd_list>\n";
    // Marks ids that are in the current numbering already.
    os << "</new_id_generation_v2>\n";
    os << "</sequence_interface>\n";
}

void sequence_interface::read_xml(std::istream& is)
{
    xml_token_reader reader(is, list_source);
    if (!reader.open("<sequence_interface>"))
        return;
    int64_t sequence_counter = next_generate_sequence_id_;
    int64_t sub_sequence_counter = get_next_sub_sequence_id();
    int64_t layer_counter = get_next_layer_id();
    int64_t clip_counter = get_next_container_id();
    int32_t current_id = current_sequence_id_;
    bool numbered = false;

    while (reader.inside("</sequence_interface>"))
    {
        if (!reader.next())
            break;
        const std::string& token = reader.token();
        if (token == "<next_generate_sequence_id>")
            reader.read_element(sequence_counter, "</next_generate_sequence_id>");
        else if (token == "<next_generate_sub_sequence_id>")
            reader.read_element(sub_sequence_counter, "</next_generate_sub_sequence_id>");
        else if (token == "<current_sequence_id>")
            reader.read_element(current_id, "</current_sequence_id>");
        else if (token == "<next_generate_layer_id>")
            reader.read_element(layer_counter, "</next_generate_layer_id>");
        else if (token == "<next_generate_container_id>")
            reader.read_element(clip_counter, "</next_generate_container_id>");
        else if (token == "<cft>")
            reader.read_element(cft_, "</cft>");
        else if (token == "<cfe>")
            reader.read_element(cfe_, "</cfe>");
        else if (token == "</new_id_generation_v2>")
            numbered = true;
        else if (token == "<ssd_list>")
        {
            int32_t iter = 0;
            while (reader.inside("</ssd_list>"))
            {
                if (!reader.next())
                    break;
                if (reader.token() != "<ssd_list_iter>")
                    continue;
                if (size_t(iter) < sequences_.size())
                    is >> *sequences_[size_t(iter)];
                else if (sequence* made = create_sequence(true))
                    is >> *made;
                reader.next();
                reader.check("</ssd_list_iter>");
                ++iter;
            }
            while (sequences_.size() > size_t(iter))
                remove_sequence(iter);
            reader.report(size_t(iter) == sequences_.size(), "iter == get_sequences_size()");
            reader.check("</ssd_list>");
        }
        else if (token == "<sequence_list>")
        {
            // One timeline per sequence, read into its free sub-sequence.
            clear_sequences();
            while (reader.inside("</sequence_list>"))
            {
                if (!reader.next())
                    break;
                if (reader.token() != "<sequence_list_iter>")
                    continue;
                if (sequence* made = create_sequence(true))
                {
                    if (sub_sequence* free = made->find_sub_sequence_by_screen(-1))
                    {
                        is >> *free;
                        free->set_screen_id(-1);
                        made->set_name(free->get_name());
                    }
                }
                reader.next();
                reader.check("</sequence_list_iter>");
            }
            reader.check("</sequence_list>");
        }
    }
    reader.check("</sequence_interface>");

    // Counters outside the id range are replaced by one above the ids in use.
    const largest_ids largest = find_largest_ids(get_sequences());
    next_generate_sequence_id_ =
        checked_id_counter(sequence_counter, largest.sequence, "next_generate_sequence_id");
    set_next_sub_sequence_id(
        checked_id_counter(sub_sequence_counter, largest.sub_sequence, "next_generate_sub_sequence_id"));
    set_next_layer_id(checked_id_counter(layer_counter, largest.layer, "next_generate_layer_id"));
    set_next_container_id(checked_id_counter(clip_counter, largest.clip, "next_generate_container_id"));
    if (!numbered)
    {
        // The current id of the text follows its sequence to its new id.
        const int32_t kept = current_sequence_id_;
        current_sequence_id_ = current_id;
        renumber_ids();
        current_id = current_sequence_id_;
        current_sequence_id_ = kept;
    }
    if (sequences_.empty())
        create_sequence(true);
    current_sequence_id_ = current_id;
    if (find_sequence(current_id) != nullptr)
        set_current_sequence(current_id);
    else
        current_sequence_id_ = sequences_.front()->get_id();
}

std::string sequence_interface::sequence_to_xml_string(const sequence& source) const
{
    std::ostringstream os;
    os << "<sequence_info>\n";
    os << "<sequence_id> " << source.get_id() << " </sequence_id>\n";
    os << "<next_generate_sub_sequence_id> " << get_next_sub_sequence_id()
       << " </next_generate_sub_sequence_id>\n";
    os << "<next_generate_layer_id>\n" << get_next_layer_id() << "\n</next_generate_layer_id>\n";
    os << "<next_generate_container_id>\n" << get_next_container_id() << "\n</next_generate_container_id>\n";
    os << "</sequence_info>\n";
    os << source;
    return os.str();
}

void sequence_interface::read_sequence_xml_string(const std::string& text)
{
    std::istringstream is(text);
    xml_token_reader reader(is, exchange_source);
    int64_t sub_sequence_counter = get_next_sub_sequence_id();
    int64_t layer_counter = get_next_layer_id();
    int64_t clip_counter = get_next_container_id();
    sequence* target = nullptr;
    while (reader.next() && reader.token() != "</sequence_info>")
    {
        const std::string& token = reader.token();
        if (token == "<sequence_id>")
        {
            int32_t id = -1;
            reader.read_element(id, "</sequence_id>");
            target = find_sequence(id);
        }
        else if (token == "<next_generate_sub_sequence_id>")
            reader.read_element(sub_sequence_counter, "</next_generate_sub_sequence_id>");
        else if (token == "<next_generate_layer_id>")
            reader.read_element(layer_counter, "</next_generate_layer_id>");
        else if (token == "<next_generate_container_id>")
            reader.read_element(clip_counter, "</next_generate_container_id>");
    }
    reader.check("</sequence_info>");

    bool created = false;
    if (target == nullptr)
    {
        target = create_sequence(true);
        if (target == nullptr)
            return;
        created = true;
    }
    const int32_t id = target->get_id();
    is >> *target;
    target->set_id(id);

    const largest_ids largest = find_largest_ids(get_sequences());
    set_next_sub_sequence_id(
        checked_id_counter(sub_sequence_counter, largest.sub_sequence, "next_generate_sub_sequence_id"));
    set_next_layer_id(checked_id_counter(layer_counter, largest.layer, "next_generate_layer_id"));
    set_next_container_id(checked_id_counter(clip_counter, largest.clip, "next_generate_container_id"));
    if (created)
        target->renumber_ids();
}

void sequence_interface::import_sequence_files(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
    {
        // No file name is that short; the rest of the list still counts.
        if (path.size() < 4)
        {
            log_warning("Import sequence error: \ninvalid file path : " + path);
            continue;
        }
        std::ifstream file(path);
        if (!file)
        {
            log_warning("Import sequence error: \nunable to find file : " + path);
            continue;
        }
        sequence* made = create_sequence(true);
        if (made == nullptr)
            continue;
        const int32_t id = made->get_id();
        file >> *made;
        made->set_id(id);
        made->renumber_ids();
        current_sequence_id_ = id;
    }
}

} // namespace krel::show
