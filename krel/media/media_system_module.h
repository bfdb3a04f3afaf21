#pragma once

namespace krel::media
{

class media_system;

// Base of the modules that work on the media system's library and
// preferences through a back pointer set once by the media system.
class media_system_module
{
  public:
    media_system_module() = default;
    virtual ~media_system_module() = default;
    media_system_module(const media_system_module&) = delete;
    media_system_module& operator=(const media_system_module&) = delete;

    // Called once, right after the media system attached the module; every
    // module attached before it is usable.
    virtual void initialize() {}
    virtual void stop() {}
    // Handles, on the calling thread, what was queued for the module.
    virtual void update() {}

    // The owning media system (reported, and null, before attachment).
    media_system* get_media_system() const;
    void attach(media_system* owner) { media_system_ = owner; }

  protected:
    media_system* media_system_ = nullptr;
};

} // namespace krel::media
