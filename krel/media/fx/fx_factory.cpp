#include "krel/media/fx/fx_factory.h"

#include "krel/log_stream.h"
#include "krel/media/fx/light_fx.h"

namespace krel::media::fx
{

void fx_factory::register_fx(const std::string& type_name, creator make, std::string display_name,
                             int32_t category)
{
    creators_[type_name] = creator_entry{std::move(make), std::move(display_name), category};
}

void fx_factory::unregister_fx(const std::string& type_name)
{
    creators_.erase(type_name);
}

std::unique_ptr<light_fx> fx_factory::create_fx(const std::string& type_name) const
{
    const auto found = creators_.find(type_name);
    if (found != creators_.end() && found->second.make)
        if (std::unique_ptr<light_fx> effect = found->second.make())
        {
            effect->set_category(found->second.category);
            return effect;
        }
    log_stream::warning("fx") << "Cannot create fx with name : " << type_name
                              << ". It is not a valid fx name.";
    return nullptr;
}

std::string fx_factory::get_display_name(const std::string& type_name) const
{
    const auto found = creators_.find(type_name);
    return found == creators_.end() ? std::string() : found->second.display_name;
}

} // namespace krel::media::fx
