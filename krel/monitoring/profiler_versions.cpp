#include "krel/monitoring/profiler_versions.h"

#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/monitoring/profiler_repository_v2.h"

namespace krel::monitoring
{

namespace
{

void make_versions(std::shared_ptr<repository_version>& v1, std::shared_ptr<repository_version>& v2)
{
    v2 = std::make_shared<profiler_repository_v2>();
    v1 = std::make_shared<profiler_repository_v1>();
}

} // namespace

void install_profiler_versions()
{
    profiler_repository::install_versions(&make_versions);
}

profiler_repository_v1& profiler_repository::get_v1() const
{
    return static_cast<profiler_repository_v1&>(*v1_);
}

profiler_repository_v2& profiler_repository::get_v2() const
{
    return static_cast<profiler_repository_v2&>(*v2_);
}

bool is_repository_window_visible(uint32_t ui_id)
{
    kglui::item* window =
        kglui::kglui_interface::instance()->find_item_by_id(int32_t(ui_id), kglui::item_type::widget);
    return window != nullptr && window->is_visible_in_tree();
}

void show_repository_window(uint32_t ui_id, bool show)
{
    if (kglui::item* window =
            kglui::kglui_interface::instance()->find_item_by_id(int32_t(ui_id), kglui::item_type::widget))
        window->set_visible(show);
}

} // namespace krel::monitoring
