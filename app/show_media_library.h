#pragma once

#include "krel/show/show_services.h"
#include "krel/signal.h"

namespace krel::media
{
class media_library;
}

namespace krel
{

// The project's media library as the show sees it: clips find their files,
// count their uses and let go of files the library is about to change.
class show_media_library : public show::media_library_service
{
  public:
    explicit show_media_library(media::media_library& library);
    ~show_media_library() override;

    show::media_item find_media(const std::string& name) override;
    // The library keeps no availability list of its own: every item it
    // holds is there to be played.
    bool checks_availability() override { return false; }
    bool is_available(const std::string& name) override;
    bool is_reserved(const std::string& name) override;
    void report_release(const std::string& name) override;
    void add_file_use(const std::string& name) override;
    void release_file_use(const std::string& name) override;
    std::vector<std::string> get_playlist_medias(int32_t playlist_id) override;

  private:
    media::media_library& library_;
    signal_token change_started_;
};

} // namespace krel
