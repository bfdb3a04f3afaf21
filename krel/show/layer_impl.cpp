#include "krel/show/layer_impl.h"

namespace krel::show
{

std::shared_ptr<layer_container> layer::find_container(int32_t id) const
{
    for (const auto& clip : containers_)
        if (clip && clip->get_id() == id)
            return clip;
    return {};
}

} // namespace krel::show
