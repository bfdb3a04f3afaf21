// The clip's element in the show text: written as "<lc_v4>", read from it and
// from every older form, which are brought up to date on the way in.
#include "krel/color_correction_data.h"
#include "krel/krel_assert.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/layer_container_impl.h"
#include "krel/xml_token_reader.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/layer_container_impl";

// The forms a clip element may take.
enum class clip_form
{
    v4,
    v3,
    v2,     // <lc2>
    oldest, // <layer_container>, <layer_keyframe>
};

// The media name of a clip that plays a whole effect stack.
const std::string stack_media_name = "stack fx";

constexpr int64_t fx_parameters_id = 6;

bool is_older_fx_id(int64_t id)
{
    return id >= 20 && id <= 119;
}

void read_frame_element(xml_token_reader& reader, timing::time& value, std::string_view close)
{
    int64_t frame = 0;
    const bool read_ok = reader.read(frame);
    reader.expect(close);
    if (read_ok)
        value.set_frame(frame);
}

} // namespace

std::ostream& layer_container_xml_write(std::ostream& os, const layer_container& clip)
{
    os << "<lc_v4>\n";
    os << "<ti> " << clip.get_start().get_frame() << " </ti> ";
    os << "<du> " << clip.get_duration().get_frame() << " </du> ";
    os << "\n<cs>\n";
    write_container_state(os, clip.get_state());
    os << "\n</cs>\n";
    os << "\n<na>\n" << single_line(clip.get_name()) << "\n</na>\n";
    os << "\n<id>\n" << clip.get_id() << "\n</id>\n";
    os << "<kl>\n";
    for (const auto& [id, track] : clip.get_tracks())
    {
        os << "<dk>\n";
        container_keyframe_xml_write(os, track.keyframe);
        os << "\n</dk>\n";
    }
    for (const auto& [id, list] : clip.get_keyframe_lists())
        for (const auto& keyframe : list)
        {
            os << "<ki>\n";
            container_keyframe_xml_write(os, *keyframe);
            os << "\n</ki>\n";
        }
    os << "<epn>\n";
    for (int64_t id : clip.get_enabled_parameter_ids())
        os << "<pn> " << id << " </pn>\n";
    os << "\n</epn>\n";
    os << "</kl>\n";
    os << "<co>\n";
    write_composer(os, clip.get_composer());
    os << "</co>\n";
    for (const auto& [id, info] : clip.get_animation_infos())
        os << "<adi>\n"
           << id << ' ' << info.loop_mode << ' ' << (info.with_default_key ? 1 : 0) << "\n</adi>\n";
    os << "</lc_v4>\n";
    return os;
}

namespace
{

class clip_reader
{
  public:
    clip_reader(std::istream& is, layer_container& clip, clip_form form)
        : is_(is), reader_(is, source_file), clip_(clip), form_(form)
    {
    }

    void read_body(std::string_view close, std::string_view second_close)
    {
        const bool older = form_ == clip_form::oldest;
        while (reader_.ok() && reader_.token() != close && reader_.token() != second_close)
        {
            reader_.next();
            const std::string token = reader_.token();
            if (token == (older ? "<time>" : "<ti>"))
            {
                timing::time start = clip_.get_start();
                read_frame_element(reader_, start, older ? "</time>" : "</ti>");
                clip_.set_start(start);
            }
            else if (token == (older ? "<duration>" : "<du>"))
            {
                timing::time duration = clip_.get_duration();
                read_frame_element(reader_, duration, older ? "</duration>" : "</du>");
                clip_.set_duration(duration);
            }
            else if (token == (older ? "<name>" : "<na>"))
            {
                std::string name;
                reader_.read_line_element(name, older ? "</name>" : "</na>");
                clip_.set_name(name);
            }
            else if (token == "<id>")
            {
                int32_t id = clip_.get_id();
                reader_.read(id);
                clip_.set_id(id);
                reader_.expect("</id>");
            }
            else if (token == (older ? "<container_state>" : "<cs>"))
            {
                read_container_state(is_, clip_.get_state());
                reader_.expect(older ? "</container_state>" : "</cs>");
                clip_.reset_keyframe_tracks();
            }
            else if (token == (older ? "<container_composer>" : "<co>"))
            {
                read_composer(is_, clip_.get_composer());
                reader_.expect(older ? "</container_composer>" : "</co>");
            }
            else if (token == (older ? "<container_keyframes_list>" : "<kl>"))
            {
                if (form_ == clip_form::v4 || form_ == clip_form::v3)
                    read_keyframes_current();
                else
                    read_keyframes_older();
            }
            else if (token == "<adi>" && (form_ == clip_form::v4 || form_ == clip_form::v3))
                read_animation_info();
        }
    }

    xml_token_reader& reader() { return reader_; }

  private:
    void read_keyframes_current()
    {
        clip_.clear_keyframes(layer_container::all_parameters);
        container_keyframe scratch;
        while (reader_.inside("</kl>"))
        {
            reader_.next();
            const std::string token = reader_.token();
            if (token == "<dk>" || token == "<ki>")
            {
                container_keyframe_xml_read(is_, scratch);
                reader_.next();
                reader_.report(!is_older_fx_id(scratch.get_parameter_id()), "0");
                const container_keyframe* added = clip_.put_keyframe(scratch);
                if (token == "<dk>" && is_fx_parameters_keyframe(scratch))
                    apply_fx_parameters_current(added, scratch);
                reader_.check(token == "<dk>" ? "</dk>" : "</ki>");
            }
            else if (token == "<epn>")
            {
                clip_.set_parameter_enabled(layer_container::all_parameters, false);
                while (reader_.inside("</epn>"))
                {
                    reader_.next();
                    if (reader_.token() != "<pn>")
                        continue;
                    int64_t id = 0;
                    const bool read_ok = reader_.read(id);
                    reader_.expect("</pn>");
                    if (read_ok)
                        clip_.set_parameter_enabled(id, true);
                }
                reader_.check("</epn>");
            }
        }
        reader_.check("</kl>");
    }

    void read_keyframes_older()
    {
        const bool oldest = form_ == clip_form::oldest;
        const std::string_view close = oldest ? "</container_keyframes_list>" : "</kl>";
        const std::string_view default_open = oldest ? "<default_container_keyframes_list_iter>" : "<dk>";
        const std::string_view list_open = oldest ? "<container_keyframes_list_iter>" : "<ki>";
        clip_.clear_keyframes(layer_container::all_parameters);
        container_keyframe scratch;
        while (reader_.inside(close))
        {
            reader_.next();
            const std::string token = reader_.token();
            if (token == default_open)
            {
                container_keyframe_xml_read(is_, scratch);
                reader_.next();
                renumber(scratch);
                const container_keyframe* added = clip_.put_keyframe(scratch);
                if (is_fx_parameters_keyframe(scratch))
                    apply_fx_parameters_older(added, scratch);
                check_item_close(oldest ? "</default_container_keyframes_list_iter>" : "</dk>", oldest);
            }
            else if (token == list_open)
            {
                container_keyframe_xml_read(is_, scratch);
                reader_.next();
                renumber(scratch);
                if (container_keyframe* r = clip_.put_keyframe(scratch))
                {
                    // A listed keyframe turns its parameter's animation on and
                    // takes the interpolation of the default keyframe.
                    const int64_t id = r->get_parameter_id();
                    clip_.set_parameter_enabled(id, true);
                    const keyframe_track* track = clip_.find_keyframe_track(id);
                    if (reader_.report(track != nullptr, "dkf != 0"))
                        r->set_interpolation(track->keyframe.get_interpolation());
                }
                check_item_close(oldest ? "</container_keyframes_list_iter>" : "</ki>", oldest);
            }
        }
        reader_.check(close);
    }

    // The oldest form's item checks name their tags as strings.
    void check_item_close(std::string_view close, bool oldest)
    {
        if (!oldest)
        {
            reader_.check(close);
            return;
        }
        reader_.report(reader_.token() == close, "token == ::std::string( \"" + std::string(close) + "\" )");
    }

    static void renumber(container_keyframe& keyframe)
    {
        // Effect parameters 20 to 119 of older texts are those of the first
        // effect of a stack.
        if (is_older_fx_id(keyframe.get_parameter_id()))
            keyframe.set_parameter_id(keyframe.get_parameter_id() + 500);
    }

    static bool is_fx_parameters_keyframe(const container_keyframe& keyframe)
    {
        return keyframe.get_parameter_id() == fx_parameters_id && !keyframe.get_text_value().empty();
    }

    // Creates the tracks of every parameter of every effect of the stack.
    void add_stack_tracks()
    {
        const media::fx::stack_fx* stack = clip_.get_state().fx_stack.get();
        if (stack == nullptr)
            return;
        for (const media::fx::stack_entry& entry : stack->get_entries())
            if (entry.fx)
                for (const media::fx::fx_parameter& parameter : entry.fx->get_parameters())
                    clip_.add_fx_parameter_track(entry.base_id + parameter.id);
    }

    void check_no_fx_keyframe(const container_keyframe* added)
    {
        report_assertion(added == nullptr, "new_ck == 0", source_file, __LINE__,
                         "layer_container operator << : Should not be able to add a fx_parameters keyframe.");
    }

    void apply_fx_parameters_older(const container_keyframe* added, const container_keyframe& keyframe)
    {
        check_no_fx_keyframe(added);
        container_state& state = clip_.get_state();
        std::istringstream text(keyframe.get_text_value());
        if (state.get_media_name() != stack_media_name)
        {
            // A clip of one effect becomes a stack holding that effect.
            const std::string effect_name = state.get_media_name();
            state.set_media_name(stack_media_name);
            if (state.fx_stack)
            {
                if (media::fx::stack_entry* entry = state.fx_stack->add_fx(effect_name))
                    entry->fx->read(text);
                else
                    state.fx_stack->add_unmade_fx(effect_name, keyframe.get_text_value());
            }
        }
        else if (state.fx_stack)
            state.fx_stack->read(text);
        add_stack_tracks();
    }

    void apply_fx_parameters_current(const container_keyframe* added, const container_keyframe& keyframe)
    {
        check_no_fx_keyframe(added);
        container_state& state = clip_.get_state();
        if (!reader_.report(state.get_media_name() == stack_media_name, "0"))
            return;
        if (!state.fx_stack)
            return;
        std::istringstream text(keyframe.get_text_value());
        state.fx_stack->read(text);
        if (!state.fx_stack->get_entries().empty())
            add_stack_tracks();
    }

    void read_animation_info()
    {
        int64_t id = -1;
        int32_t loop_mode = -1;
        bool with_default_key = false;
        if (reader_.read(id) && reader_.read(loop_mode))
            reader_.read_flag(with_default_key);
        reader_.expect("</adi>");
        clip_.set_animation_info(id, animation_info{loop_mode, with_default_key});
    }

    std::istream& is_;
    xml_token_reader reader_;
    layer_container& clip_;
    clip_form form_;
};

} // namespace

std::istream& layer_container_xml_read(std::istream& is, layer_container& clip)
{
    xml_token_reader opening(is, source_file);
    if (!opening.open({"<lc_v4>", "<lc_v3>", "<lc2>", "<layer_container>", "<layer_keyframe>"}))
        return is;
    const std::string& open = opening.token();
    const clip_form form = open == "<lc_v4>"   ? clip_form::v4
                           : open == "<lc_v3>" ? clip_form::v3
                           : open == "<lc2>"   ? clip_form::v2
                                               : clip_form::oldest;
    clip_reader body(is, clip, form);
    body.reader().set_token(open);
    xml_token_reader& reader = body.reader();
    switch (form)
    {
    case clip_form::v4:
    case clip_form::v3:
        body.read_body("</lc_v4>", "</lc_v3>");
        reader.check(form == clip_form::v4 ? "</lc_v4>" : "</lc_v3>");
        break;
    case clip_form::v2:
        body.read_body("</lc2>", "</lc2>");
        reader.check("</lc2>");
        break;
    case clip_form::oldest:
        body.read_body("</layer_container>", "</layer_keyframe>");
        reader.report(reader.token() == "</layer_container>" || reader.token() == "</layer_keyframe>",
                      "token == \"</layer_container>\" || token == \"</layer_keyframe>\"");
        break;
    }

    container_state& state = clip.get_state();
    if (form != clip_form::v4 && state.color_correction)
    {
        // The colour parameters of the time before the colour-correction
        // record move into it.
        color_correction_data& record = *state.color_correction;
        record.brightness = clip.get_default_value(126);
        record.contrast = clip.get_default_value(127) - 1.0;
        record.gamma_r = record.gamma_g = record.gamma_b = clip.get_default_value(128);
        record.hue = clip.get_default_value(129);
        record.gain_r = clip.get_default_value(131);
        record.gain_g = clip.get_default_value(132);
        record.gain_b = clip.get_default_value(133);
    }
    if (state.color_correction)
        state.color_correction->id = clip.get_id();
    if (state.get_media_mode() == media_mode_fx_stack && state.fx_stack)
        for (const media::fx::stack_entry& entry : state.fx_stack->get_entries())
            if (entry.fx)
                for (const media::fx::fx_parameter& parameter : entry.fx->get_parameters())
                    if (clip.find_keyframe_track(entry.base_id + parameter.id) == nullptr)
                        clip.add_fx_parameter_track(entry.base_id + parameter.id);
    return is;
}

} // namespace krel::show
