#pragma once

#include "krel/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::media
{
class media_system;
}

namespace krel::scheduler
{

// Something an event may refer to: a cue (its id and name) or a converted
// media (id -1 and its name).
struct validator_item
{
    int32_t id = -1;
    std::string name;
    bool operator==(const validator_item&) const = default;
};

// Lists what events of one type may refer to and which drag sources may
// drop items into a playlist.
class scheduler_event_validator
{
  public:
    explicit scheduler_event_validator(int32_t type_id) : type_id_(type_id) {}
    virtual ~scheduler_event_validator() = default;
    virtual std::vector<validator_item> get_items() const = 0;

    // An item with exactly that id and name exists.
    bool is_valid(int32_t id, const std::string& name) const;
    void add_accepted_source(int32_t widget_id) { accepted_sources_.push_back(widget_id); }
    const std::vector<int32_t>& get_accepted_sources() const { return accepted_sources_; }
    int32_t get_type_id() const { return type_id_; }

    signal<> items_changed;

  private:
    int32_t type_id_;
    std::vector<int32_t> accepted_sources_;
};

// The cues of the cue list. The cue subsystem installs the list and emits
// cues_changed() after each of its edits.
class cue_event_validator : public scheduler_event_validator
{
  public:
    using cue_list_source = std::function<std::vector<validator_item>()>;
    static void set_cue_list_source(cue_list_source source);
    static signal<>& cues_changed();

    cue_event_validator();
    std::vector<validator_item> get_items() const override;

  private:
    std::unique_ptr<signal<>::token> token_;
};

// The medias of the library's converted-files playlist (id 11).
class media_event_validator : public scheduler_event_validator
{
  public:
    static constexpr int32_t converted_playlist_id = 11;

    explicit media_event_validator(media::media_system* system);
    std::vector<validator_item> get_items() const override;

  private:
    media::media_system* media_system_;
    std::unique_ptr<signal<int32_t>::token> token_;
};

} // namespace krel::scheduler
