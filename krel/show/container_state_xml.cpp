#include "krel/color_correction_data.h"
#include "krel/log_stream.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/color_curves.h"
#include "krel/show/container_state.h"
#include "krel/system/credential_store.h"
#include "krel/xml_token_reader.h"
#include "krel/xml_utils.h"

#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

// Closing-tag reports of the clip state name the clip's reader.
constexpr const char* source_file = "krel/show/layer_container_impl";

std::ostream& flag(std::ostream& os, bool value)
{
    return os << (value ? 1 : 0);
}

void time_value(std::ostream& os, const timing::time& value)
{
    timing::write_time_xml(os, value);
}

template <typename T> void line_element(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

void line_flag(std::ostream& os, const char* tag, bool value)
{
    os << '<' << tag << ">\n" << (value ? 1 : 0) << "\n</" << tag << ">\n";
}

// The frame every inner element reader shares: the opening tag (else the
// stream goes back), then children until the closing tag.
template <typename Child>
bool read_element_frame(std::istream& is, std::string_view open, std::string_view close, const char* source,
                        Child&& child, const std::function<void()>& start = {})
{
    xml_token_reader reader(is, source);
    if (!reader.open(open))
        return false;
    if (start)
        start();
    while (reader.inside(close))
    {
        reader.next();
        child(reader);
    }
    reader.check(close);
    return true;
}

void read_flag_element(xml_token_reader& reader, bool& value, std::string_view close)
{
    bool read_value = false;
    if (reader.read_flag(read_value))
        value = read_value;
    reader.expect(close);
}

void read_time_element(xml_token_reader& reader, timing::time& value, std::string_view close)
{
    timing::read_time_xml(reader.stream(), value);
    reader.expect(close);
}

std::string close_of(std::string_view tag)
{
    return "</" + std::string(tag) + ">";
}

} // namespace

// ------------------------------------------------------------ sub-records

void write_fx_stack_holder(std::ostream& os, const container_state& state)
{
    os << "<fxs>\n";
    if (state.fx_stack)
    {
        os << "<stack_fx>\n";
        state.fx_stack->write(os);
        os << "\n</stack_fx>\n";
    }
    os << "\n</fxs>\n";
}

bool read_fx_stack_holder(std::istream& is, container_state& state)
{
    return read_element_frame(
        is, "<fxs>", "</fxs>", source_file,
        [&](xml_token_reader& reader)
        {
            if (reader.token() != "<stack_fx>")
                return;
            state.fx_stack = std::make_unique<media::fx::stack_fx>();
            state.fx_stack->set_volumetric(false);
            state.fx_stack->read(is);
            reader.expect("</stack_fx>");
        },
        [&] { state.fx_stack.reset(); });
}

void write_fx_graph_state(std::ostream& os, const fx_graph_state& state)
{
    os << "<fxts>\n";
    line_element(os, "fxtid", state.fxtid);
    os << "<fxtsrcs>\n";
    for (const auto& [input, layer] : state.sources)
        os << "<fxtsrc_iter>\n" << input << ' ' << layer << "</fxtsrc_iter>\n";
    os << "\n</fxtsrcs>\n<unlinked_sources>\n";
    for (int32_t source : state.unlinked)
        line_element(os, "unlinked_source", source);
    os << "\n</unlinked_sources>\n\n</fxts>\n";
}

bool read_fx_graph_state(std::istream& is, fx_graph_state& state)
{
    return read_element_frame(
        is, "<fxts>", "</fxts>", source_file,
        [&](xml_token_reader& reader)
        {
            const std::string token = reader.token();
            if (token == "<fxtid>")
                reader.read_element(state.fxtid, "</fxtid>");
            else if (token == "<fxtsrcs>")
            {
                while (reader.next() && reader.token() != "</fxtsrcs>")
                {
                    if (reader.token() != "<fxtsrc_iter>")
                        continue;
                    int32_t input = 0;
                    int32_t layer = 0;
                    if (reader.read(input) && reader.read(layer))
                        state.sources[input] = layer;
                    reader.expect("</fxtsrc_iter>");
                }
                reader.check("</fxtsrcs>");
            }
            else if (token == "<unlinked_sources>")
            {
                state.unlinked.clear();
                while (reader.next() && reader.token() != "</unlinked_sources>")
                {
                    if (reader.token() != "<unlinked_source>")
                        continue;
                    int32_t source = 0;
                    if (reader.read(source))
                        state.unlinked.insert(source);
                    reader.expect("</unlinked_source>");
                }
                reader.check("</unlinked_sources>");
            }
        },
        [&] { state.sources.clear(); });
}

void write_particle_system_state(std::ostream& os, const particle_system_state& state)
{
    os << "<pss>\n";
    line_element(os, "psid", state.psid);
    line_element(os, "vcid", state.vcid);
    for (const auto& [key, layer] : state.tsid)
        os << "<tsid>\n" << key << ' ' << layer << "\n</tsid>\n";
    for (const auto& [key, value] : state.prim_src_id)
        os << "<prim_src_id>\n" << key << ' ' << value << "\n</prim_src_id>\n";
    os << "\n</pss>\n";
}

bool read_particle_system_state(std::istream& is, particle_system_state& state)
{
    return read_element_frame(
        is, "<pss>", "</pss>", source_file,
        [&](xml_token_reader& reader)
        {
            const std::string token = reader.token();
            if (token == "<psid>")
                reader.read_element(state.psid, "</psid>");
            else if (token == "<vcid>")
                reader.read_element(state.vcid, "</vcid>");
            else if (token == "<tsid>" || token == "<prim_src_id>")
            {
                int32_t key = 0;
                int32_t value = 0;
                if (reader.read(key) && reader.read(value))
                    (token == "<tsid>" ? state.tsid : state.prim_src_id)[key] = value;
                reader.expect(token == "<tsid>" ? "</tsid>" : "</prim_src_id>");
            }
        },
        [&]
        {
            state.tsid.clear();
            state.prim_src_id.clear();
        });
}

void write_alpha_transfer(std::ostream& os, const alpha_transfer_settings& settings)
{
    os << "<ats>\n";
    line_element(os, "ab", settings.ab);
    line_element(os, "ac", settings.ac);
    line_element(os, "ag", settings.ag);
    line_element(os, "lsi", settings.lsi);
    line_flag(os, "da", settings.da);
    line_flag(os, "afi", settings.afi);
    line_flag(os, "aiv", settings.aiv);
    line_flag(os, "sa", settings.sa);
    os << "\n</ats>\n";
}

bool read_alpha_transfer(std::istream& is, alpha_transfer_settings& settings)
{
    return read_element_frame(is, "<ats>", "</ats>", source_file,
                              [&](xml_token_reader& reader)
                              {
                                  const std::string token = reader.token();
                                  if (token == "<ab>")
                                      reader.read_element(settings.ab, "</ab>");
                                  else if (token == "<ac>")
                                      reader.read_element(settings.ac, "</ac>");
                                  else if (token == "<ag>")
                                      reader.read_element(settings.ag, "</ag>");
                                  else if (token == "<lsi>")
                                      reader.read_element(settings.lsi, "</lsi>");
                                  else if (token == "<da>")
                                      read_flag_element(reader, settings.da, "</da>");
                                  else if (token == "<afi>")
                                      read_flag_element(reader, settings.afi, "</afi>");
                                  else if (token == "<aiv>")
                                      read_flag_element(reader, settings.aiv, "</aiv>");
                                  else if (token == "<sa>")
                                      read_flag_element(reader, settings.sa, "</sa>");
                              });
}

void write_color_correction_holder(std::ostream& os, const std::shared_ptr<color_correction_data>& record)
{
    os << "<ccs>\n";
    if (record)
        os << "<ccd>\n" << *record << "\n</ccd>\n";
    os << "\n</ccs>\n";
}

bool read_color_correction_holder(std::istream& is, const std::shared_ptr<color_correction_data>& record)
{
    return read_element_frame(is, "<ccs>", "</ccs>", source_file,
                              [&](xml_token_reader& reader)
                              {
                                  if (reader.token() != "<ccd>")
                                      return;
                                  // The record reads itself in place: it stays the one the
                                  // colour-correction interface knows.
                                  if (record)
                                      is >> *record;
                                  reader.expect("</ccd>");
                              });
}

void write_composition_state(std::ostream& os, const composition_state& state)
{
    os << "<com_st>\n";
    line_element(os, "id", state.id);
    line_flag(os, "custom", state.custom);
    line_element(os, "w", state.w);
    line_element(os, "h", state.h);
    line_element(os, "region", state.region);
    line_element(os, "tc_id", state.tc_id);
    line_flag(os, "tc_enable", state.tc_enable);
    os << "\n</com_st>\n";
}

bool read_composition_state(std::istream& is, composition_state& state)
{
    return read_element_frame(is, "<com_st>", "</com_st>", source_file,
                              [&](xml_token_reader& reader)
                              {
                                  const std::string token = reader.token();
                                  if (token == "<id>")
                                      reader.read_element(state.id, "</id>");
                                  else if (token == "<custom>")
                                      read_flag_element(reader, state.custom, "</custom>");
                                  else if (token == "<w>")
                                      reader.read_element(state.w, "</w>");
                                  else if (token == "<h>")
                                      reader.read_element(state.h, "</h>");
                                  else if (token == "<region>")
                                      reader.read_element(state.region, "</region>");
                                  else if (token == "<tc_id>")
                                      reader.read_element(state.tc_id, "</tc_id>");
                                  else if (token == "<tc_enable>")
                                      read_flag_element(reader, state.tc_enable, "</tc_enable>");
                              });
}

void write_audio_playback_state(std::ostream& os, const audio_playback_state& state)
{
    os << "<ap_st>\n";
    line_flag(os, "auto_chan", state.auto_chan);
    line_element(os, "device_idx", state.device_idx);
    for (const auto& [output, media] : state.channel_map)
        os << "<map_it>\n" << output << ' ' << media << "\n</map_it>\n";
    os << "\n</ap_st>\n";
}

bool read_audio_playback_state(std::istream& is, audio_playback_state& state)
{
    // Entries the text does not name (the default -1 among them) stay.
    return read_element_frame(is, "<ap_st>", "</ap_st>", source_file,
                              [&](xml_token_reader& reader)
                              {
                                  const std::string token = reader.token();
                                  if (token == "<auto_chan>")
                                      read_flag_element(reader, state.auto_chan, "</auto_chan>");
                                  else if (token == "<device_idx>")
                                      reader.read_element(state.device_idx, "</device_idx>");
                                  else if (token == "<map_it>")
                                  {
                                      int32_t output = 0;
                                      int32_t media = 0;
                                      if (reader.read(output) && reader.read(media))
                                          state.channel_map[output] = media;
                                      reader.expect("</map_it>");
                                  }
                              });
}

void write_shadow_session_state(std::ostream& os, const shadow_session_state& state)
{
    os << "<s_st>\n";
    line_element(os, "s_id", state.s_id);
    os << "<s_se>\n";
    write_shadow_engine(os, *state.engine);
    os << "\n</s_se>\n<s_os>\n";
    time_value(os, state.s_os);
    os << "\n</s_os>\n<s_oe>\n";
    time_value(os, state.s_oe);
    os << "\n</s_oe>\n\n</s_st>\n";
}

bool read_shadow_session_state(std::istream& is, shadow_session_state& state)
{
    return read_element_frame(is, "<s_st>", "</s_st>", source_file,
                              [&](xml_token_reader& reader)
                              {
                                  const std::string token = reader.token();
                                  if (token == "<s_id>")
                                      reader.read_element(state.s_id, "</s_id>");
                                  else if (token == "<s_se>")
                                  {
                                      read_shadow_engine(is, *state.engine);
                                      reader.expect("</s_se>");
                                  }
                                  else if (token == "<s_os>")
                                      read_time_element(reader, state.s_os, "</s_os>");
                                  else if (token == "<s_oe>")
                                      read_time_element(reader, state.s_oe, "</s_oe>");
                              });
}

void write_media_file_interface(std::ostream& os)
{
    os << "<mfi>\n</mfi>\n";
}

bool read_media_file_interface(std::istream& is)
{
    return read_element_frame(is, "<mfi>", "</mfi>", "krel/show/media_file_interface_impl",
                              [](xml_token_reader&) {});
}

// ------------------------------------------------------------ <cs2>

void write_container_state(std::ostream& os, const container_state& state)
{
    os << "<cs2>\n";
    os << "<mm> " << state.get_media_mode() << " </mm> ";
    os << "<pt> " << 0 << " </pt> ";
    os << "<cd> " << state.cross_mix_duration << " </cd> ";
    os << "<ad> " << state.auto_scroll_duration << " </ad> ";
    os << " <fi> " << state.fade_in_duration << " </fi> ";
    os << " <fo> " << state.fade_out_duration << " </fo> ";
    os << "\n<mn2>\n" << state.get_media_name() << "\n</mn2>\n";
    os << "\n<fe>\n" << single_line(state.file_extension) << "\n</fe>\n";
    os << "<fs1> " << state.fs1 << " </fs1> ";
    os << " <fs2> " << state.fs2 << " </fs2> ";
    os << " <psoi> " << state.psoi << " </psoi> ";
    os << " <ci> " << state.ci << " </ci> ";
    os << " <si> " << state.si << " </si> ";
    os << " <ii> " << state.ii << " </ii> ";
    os << "\n<vri>\n" << state.vri << "\n</vri> ";
    os << "\n<vrs>\n";
    flag(os, state.vrs) << "\n</vrs> ";
    os << "\n<vra>\n" << state.vra << "\n</vra> ";
    os << "\n<vrif>\n" << state.vrif << "\n</vrif> ";
    os << "\n<vrof>\n" << state.vrof << "\n</vrof> ";
    os << "\n<vcvcd>\n" << state.vcvcd << "\n</vcvcd> ";
    os << " <os> ";
    time_value(os, state.offset_start);
    os << " </os> ";
    os << " <oe> ";
    time_value(os, state.offset_end);
    os << " </oe> ";
    os << "\n<ho>\n" << single_line(state.host_name) << "\n</ho>\n";
    // The password stays in the credential store.
    os << "\n<pa>\n\n</pa>\n";
    os << " <pd> ";
    flag(os, state.pd) << " </pd> ";
    os << " <mlp> ";
    flag(os, state.mlp) << " </mlp> ";
    os << "\n<pid>\n" << state.pid << "\n</pid>\n";
    os << "\n<cc_v2>\n"
       << state.clip_color[0] << ' ' << state.clip_color[1] << ' ' << state.clip_color[2] << "\n</cc_v2>\n";
    os << "\n<fxs>\n";
    write_fx_stack_holder(os, state);
    os << "\n</fxs>\n";
    os << "\n<fxts>\n";
    write_fx_graph_state(os, state.fx_graph);
    os << "\n</fxts>\n";
    os << "\n<gv2s>\n\n</gv2s>\n";
    os << "\n<pss>\n";
    write_particle_system_state(os, state.particle_system);
    os << "\n</pss>\n";
    os << "\n<cats>\n";
    write_alpha_transfer(os, state.alpha_transfer);
    os << "\n</cats>\n";
    os << "\n<cccs>\n";
    write_color_correction_holder(os, state.color_correction);
    os << "\n</cccs>\n";
    os << "\n<comst>\n";
    write_composition_state(os, state.composition);
    os << "\n</comst>\n";
    os << "\n<apst>\n";
    write_audio_playback_state(os, state.audio_playback);
    os << "\n</apst>\n";
    os << "\n<sss>\n";
    write_shadow_session_state(os, state.shadow_session);
    os << "\n</sss>\n";
    os << "\n<ms>\n";
    state.marker.write(os);
    os << "\n</ms>\n";
    os << "\n<scs>\n<scheduler_state>\n<playlist_id>\n"
       << state.scheduler_playlist_id << "\n</playlist_id>\n</scheduler_state>\n\n</scs>\n";
    os << "\n<lip>\n";
    flag(os, state.lip) << "\n</lip>\n";
    os << "\n<lop>\n";
    flag(os, state.lop) << "\n</lop>\n";
    os << "\n<lfi>\n" << state.lfi << "\n</lfi>\n";
    os << "\n<ld>\n";
    flag(os, state.ld) << "\n</ld>\n";
    os << "\n</cs2>\n";
}

namespace
{

struct double_member
{
    std::string_view cs2_tag;   // empty: not in <cs2>
    std::string_view older_tag; // empty: not in <container_state>
    double container_state::*member;
};

constexpr double_member double_members[] = {
    {"pt", "preload", &container_state::preload},
    {"cd", "cmix", &container_state::cross_mix_duration},
    {"ad", "auto_scroll", &container_state::auto_scroll_duration},
    {"fi", "fade_in", &container_state::fade_in_duration},
    {"fo", "fade_out", &container_state::fade_out_duration},
    {"vra", "vra", &container_state::vra},
    {"vrif", "", &container_state::vrif},
    {"vrof", "", &container_state::vrof},
    {"vcvcd", "", &container_state::vcvcd},
};

struct int_member
{
    std::string_view cs2_tag;
    std::string_view older_tag;
    int32_t container_state::*member;
};

constexpr int_member int_members[] = {
    {"fs1", "fx_src_1", &container_state::fs1},  {"fs2", "fx_src_2", &container_state::fs2},
    {"psoi", "", &container_state::psoi},        {"ci", "cue_id", &container_state::ci},
    {"si", "sequence_id", &container_state::si}, {"ii", "input_id", &container_state::ii},
    {"vri", "vri", &container_state::vri},       {"pid", "", &container_state::pid},
    {"lfi", "", &container_state::lfi},
};

struct flag_member
{
    std::string_view cs2_tag;
    std::string_view older_tag;
    bool container_state::*member;
};

constexpr flag_member flag_members[] = {
    {"vrs", "vrs", &container_state::vrs}, {"pd", "proxy_draw_only_in_composer", &container_state::pd},
    {"mlp", "", &container_state::mlp},    {"lip", "", &container_state::lip},
    {"lop", "", &container_state::lop},    {"ld", "", &container_state::ld},
};

template <typename Member>
const Member* find_member(const Member* begin, const Member* end, const std::string& token, bool older)
{
    for (const Member* m = begin; m != end; ++m)
    {
        const std::string_view tag = older ? m->older_tag : m->cs2_tag;
        if (!tag.empty() && token.size() == tag.size() + 2 && token.front() == '<' && token.back() == '>' &&
            token.compare(1, tag.size(), tag) == 0)
            return m;
    }
    return nullptr;
}

// The value members shared by both forms; true when the token was one.
bool read_value_member(xml_token_reader& reader, container_state& state, const std::string& token, bool older)
{
    const std::string tag = token.size() > 2 ? token.substr(1, token.size() - 2) : std::string();
    if (const double_member* m =
            find_member(std::begin(double_members), std::end(double_members), token, older))
    {
        reader.read_element(state.*(m->member), close_of(tag));
        return true;
    }
    if (const int_member* m = find_member(std::begin(int_members), std::end(int_members), token, older))
    {
        reader.read_element(state.*(m->member), close_of(tag));
        if (m->member == &container_state::fs2 && state.fs2 < 0)
            state.fs2 = state.fs1;
        return true;
    }
    if (const flag_member* m = find_member(std::begin(flag_members), std::end(flag_members), token, older))
    {
        read_flag_element(reader, state.*(m->member), close_of(tag));
        return true;
    }
    return false;
}

// A password read from an older text goes to the credential store under the
// host name; the state keeps nothing of it.
void keep_password(const container_state& state, const std::string& password)
{
    if (password.empty())
        return;
    if (system::credential_store::instance()->set_password(state.host_name, password))
        log_stream::info("show") << "The password of the network source \"" << state.host_name
                                 << "\" was moved from the show text to the credential store.";
}

} // namespace

bool read_container_state(std::istream& is, container_state& state)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open({"<container_state>", "<cs2>"}))
        return false;
    const bool older = reader.token() == "<container_state>";
    const std::string_view close = older ? "</container_state>" : "</cs2>";
    state.offset_end.set_frame(0);
    std::string password;
    bool name_from_mn2 = false;
    bool color_correction_seen = false;
    color_curves local_curves;

    while (reader.inside(close))
    {
        reader.next();
        const std::string token = reader.token();
        if (read_value_member(reader, state, token, older))
            continue;
        if (token == (older ? "<media_mode>" : "<mm>"))
        {
            int32_t mode = 0;
            if (reader.read(mode))
                state.set_media_mode(mode);
            reader.expect(older ? "</media_mode>" : "</mm>");
        }
        else if (token == (older ? "<offset_start>" : "<os>"))
            read_time_element(reader, state.offset_start, older ? "</offset_start>" : "</os>");
        else if (token == (older ? "<offset_end>" : "<oe>"))
            read_time_element(reader, state.offset_end, older ? "</offset_end>" : "</oe>");
        else if (token == (older ? "<media_name>" : "<mn>"))
            reader.read_line_element(state.media_name_, older ? "</media_name>" : "</mn>");
        else if (token == (older ? "<file_extension>" : "<fe>"))
            reader.read_line_element(state.file_extension, older ? "</file_extension>" : "</fe>");
        else if (token == (older ? "<hostname>" : "<ho>"))
            reader.read_line_element(state.host_name, older ? "</hostname>" : "</ho>");
        else if (token == (older ? "<password>" : "<pa>"))
            reader.read_line_element(password, older ? "</password>" : "</pa>");
        else if (older)
            continue;
        else if (token == "<mn2>")
        {
            state.media_name_ = reader.read_lines_until("</mn2>");
            name_from_mn2 = true;
        }
        else if (token == "<cc_v2>")
        {
            for (size_t i = 0; i < 3; ++i)
                reader.read(state.clip_color[i]);
            reader.expect("</cc_v2>");
        }
        else if (token == "<fxs>")
        {
            read_fx_stack_holder(is, state);
            reader.expect("</fxs>");
        }
        else if (token == "<fxts>")
        {
            read_fx_graph_state(is, state.fx_graph);
            reader.expect("</fxts>");
        }
        else if (token == "<gv2s>")
            reader.expect("</gv2s>");
        else if (token == "<pss>")
        {
            read_particle_system_state(is, state.particle_system);
            reader.expect("</pss>");
        }
        else if (token == "<cats>")
        {
            read_alpha_transfer(is, state.alpha_transfer);
            reader.expect("</cats>");
        }
        else if (token == "<cccs>")
        {
            read_color_correction_holder(is, state.color_correction);
            color_correction_seen = true;
            reader.expect("</cccs>");
        }
        else if (token == "<ccccs>")
        {
            read_curves_element(is, local_curves, "<cccs>", "</cccs>", source_file);
            reader.expect("</ccccs>");
        }
        else if (token == "<comst>")
        {
            read_composition_state(is, state.composition);
            reader.expect("</comst>");
        }
        else if (token == "<apst>")
        {
            read_audio_playback_state(is, state.audio_playback);
            reader.expect("</apst>");
        }
        else if (token == "<sss>")
        {
            read_shadow_session_state(is, state.shadow_session);
            reader.expect("</sss>");
        }
        else if (token == "<ms>")
        {
            state.marker.read(is);
            reader.expect("</ms>");
        }
        else if (token == "<scs>")
        {
            xml_reader scheduler(is);
            scheduler.read_element(
                "scheduler_state",
                [&] { scheduler.add_checked_int_handler("playlist_id", state.scheduler_playlist_id); });
            reader.expect("</scs>");
        }
    }
    reader.check(close);

    if (!older && !color_correction_seen && state.color_correction)
    {
        // Curves of the time before the colour-correction record (or the
        // identity) reach the record.
        state.color_correction->curve.curves = local_curves.curves;
        state.color_correction->curve.normalize();
    }
    if (!name_from_mn2 && state.get_media_mode() == media_mode_media &&
        state.media_name_.find('.') == std::string::npos)
        state.media_name_ += ".vci";
    keep_password(state, password);
    return true;
}

} // namespace krel::show
