// The model's undo snapshots and the settings that follow from the local
// server's role.
#include "app/orvane_model.h"
#include "app/views.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "krel/show/show_interface.h"
#include "krel/xml_token_reader.h"

#include <sstream>

namespace krel
{
namespace
{

constexpr const char* save_data_name = "save_data";
constexpr const char* save_orvane_data_name = "save_orvane_data";

constexpr std::string_view save_data_head = "<save_data>\n";
constexpr std::string_view mappings_head = "\n<_io_mappings>\n";
constexpr std::string_view save_data_tail = "\n</_io_mappings>\n\n</save_data>\n";
constexpr std::string_view save_orvane_data_head = "<save_orvane_data>\n";
constexpr std::string_view save_orvane_data_tail = "\n</save_orvane_data>\n";

bool starts_with(const std::string& text, std::string_view head)
{
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

bool ends_with(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The mapping manager's element as the document keeps it, without the line
// ends of the document's own frame around it.
std::string mapping_manager_text(project_data& project)
{
    const auto& elements = project.get_opaque_elements();
    const auto found = elements.find("mappings");
    if (found == elements.end() || !found->second.present)
        return {};
    std::string text = found->second.inner;
    if (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

std::unique_ptr<undo_action> orvane_model::create_opposite_action(const undo_action& action)
{
    if (action.get_action_type() == save_orvane_data_name)
        return create_save_orvane_data_action();
    if (action.get_action_type() == save_data_name)
        return create_save_data_action();
    return nullptr;
}

void orvane_model::apply_undo(const undo_action& action)
{
    if (action.get_action_type() == save_orvane_data_name)
        apply_save_orvane_data(action);
    else if (action.get_action_type() == save_data_name)
        apply_save_data(action);
    else
        return;
    recreate_output_windows();
}

std::unique_ptr<undo_action> orvane_model::create_save_data_action()
{
    if (!is_undo_enabled() || !undo_manager::instance()->is_enable_)
        return nullptr;
    std::ostringstream os;
    os << save_data_head;
    project_->write(os);
    os << mappings_head << mapping_manager_text(*project_) << save_data_tail;
    auto action = std::make_unique<undo_action>(this, save_data_name);
    action->set_undo_data(os.str());
    return action;
}

std::unique_ptr<undo_action> orvane_model::create_save_orvane_data_action()
{
    if (!is_undo_enabled() || !undo_manager::instance()->is_enable_)
        return nullptr;
    std::ostringstream os;
    os << save_orvane_data_head;
    project_->write_orvane_data_map(os);
    os << save_orvane_data_tail;
    auto action = std::make_unique<undo_action>(this, save_orvane_data_name);
    action->set_undo_data(os.str());
    return action;
}

bool orvane_model::apply_save_data(const undo_action& action)
{
    const std::string& text = action.get_undo_data();
    if (!starts_with(text, save_data_head) || !ends_with(text, save_data_tail))
    {
        report_assertion(false, "save_data snapshot", "orvane_model", __LINE__);
        return false;
    }
    // The document reader stops right after the end magic: what follows is
    // the mapping section, whatever the document held.
    std::istringstream document(text.substr(save_data_head.size()));
    // Servers added since the snapshot go: the map is the snapshot's alone.
    project_->reset_orvane_data();
    project_->read(document);
    const std::streampos end = document.tellg();
    if (end == std::streampos(-1))
        return true;
    const size_t mappings_at = save_data_head.size() + static_cast<size_t>(end);
    if (text.compare(mappings_at, mappings_head.size(), mappings_head) != 0)
        return true;
    const size_t xml_at = mappings_at + mappings_head.size();
    const size_t xml_end = text.size() - save_data_tail.size();
    if (xml_end <= xml_at)
        return true; // no mapping manager: the mappings stay as they are
    opaque_element& mappings = project_->get_opaque_elements()["mappings"];
    mappings.inner = "\n" + text.substr(xml_at, xml_end - xml_at) + "\n";
    mappings.present = true;
    return true;
}

bool orvane_model::apply_save_orvane_data(const undo_action& action)
{
    const std::string& text = action.get_undo_data();
    if (!starts_with(text, save_orvane_data_head) || !ends_with(text, save_orvane_data_tail) ||
        text.size() < save_orvane_data_head.size() + save_orvane_data_tail.size())
    {
        report_assertion(false, "save_orvane_data snapshot", "orvane_model", __LINE__);
        return false;
    }
    std::istringstream is(
        text.substr(save_orvane_data_head.size(),
                    text.size() - save_orvane_data_head.size() - save_orvane_data_tail.size()));
    xml_token_reader reader(is, "orvane_model");
    int32_t size = 0;
    if (reader.open("<orvane_data_map_size>"))
        reader.read_element(size, "</orvane_data_map_size>");
    if (!reader.next() || reader.token() != "<orvane_data_map_list>")
        return false;
    const std::string selected = project_->get_selected_id();
    project_->reset_orvane_data();
    project_->read_orvane_data_map(reader.token(), is, size);
    project_->update_orvane_ids();
    // A selected server the snapshot does not hold falls back to this one.
    project_->set_selected_id(project_->find_orvane_data(selected) ? selected : project_->get_local_id());
    return true;
}

void orvane_model::recreate_output_windows()
{
    if (views_ == nullptr)
        return;
    views_->recreate_dialogs(local_orvane_data().auto_window_creation);
    views_->refresh_controller();
}

void orvane_model::apply_server_role(int32_t role)
{
    orvane_data& local = local_orvane_data();
    local.orvane_type = role;
    project_->show_interface().set_control_role(role == 0 || role == 1 || role == 3);
    // The interface draws with multisampling as the windows are made with it.
    kglui::kglui_interface::instance()->multisample_ = local.msaa;
    if (views_ == nullptr)
        return;
    views_->set_msaa(local.msaa);
    views_->set_msaa_samples(0);
    if ((role == 0 || role == 3) && local.auto_window_creation)
        views_->use_display_resolution_for_controller();
}

void orvane_model::set_local_server_role(int32_t role)
{
    apply_server_role(role);
    recreate_output_windows();
}

} // namespace krel
