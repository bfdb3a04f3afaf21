#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>

namespace krel::audio
{
class ltc_decoder;
}

namespace krel::show
{

namespace type
{
class time_code_data;
struct time_code_parameters;
} // namespace type

// The time-code module as far as the show runtime holds it: whether this
// server follows time code, which source is selected, and one decoder per
// source of the owner's time-code list.
class time_code_interface : public show_controller_module
{
  public:
    time_code_interface();
    ~time_code_interface() override;

    int32_t get_type_id() const override { return module_time_code_interface; }

    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    int32_t get_selected_id() const { return selected_id_; }
    void set_selected_id(int32_t id) { selected_id_ = id; }

    // A new source with the list's next id; its decoder is made and the
    // source selected, or, when a decoder for that id exists already, a
    // WARNING is logged. Null when the owner has no list or the ids ran out.
    type::time_code_parameters* add_time_code_parameters();

    bool has_decoder(int32_t id) const { return decoders_.count(id) != 0; }
    const audio::ltc_decoder* get_decoder(int32_t id) const;
    size_t decoder_count() const { return decoders_.size(); }
    void destroy_decoders();

    // "<time_code_interface_v2>" from the owner's list.
    void write_xml(std::ostream& os) const;
    // Either form into the owner's list; the stream is left untouched when
    // the element is absent.
    void read_xml(std::istream& is);

  private:
    std::shared_ptr<type::time_code_data> get_data() const;
    bool create_decoder(int32_t id, int32_t samples);

    int32_t base_id_ = -999999999;
    int32_t selected_id_ = -1;
    bool active_ = false;
    std::map<int32_t, std::unique_ptr<audio::ltc_decoder>> decoders_;
};

} // namespace krel::show
