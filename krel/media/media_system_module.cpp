#include "krel/media/media_system_module.h"

#include "krel/krel_assert.h"

namespace krel::media
{

media_system* media_system_module::get_media_system() const
{
    report_assertion(media_system_ != nullptr, "media_system_ != 0", "krel/media/media_system_module_impl",
                     70);
    return media_system_;
}

} // namespace krel::media
