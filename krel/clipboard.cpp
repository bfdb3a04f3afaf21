#include "krel/clipboard.h"

#include "krel/font/cp1252.h"
#include "krel/string_utils.h"
#include "krel/xml_stream.h"

#include <SDL2/SDL.h>

namespace krel
{

namespace
{

int32_t next_record_id = 0;

// The desktop's clipboard is there once the program's windows are.
bool desktop_clipboard_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

} // namespace

clipboard_data::clipboard_data(std::string type) : id_(next_record_id++), type_(std::move(type)) {}

clipboard_data clipboard_data::from_text(const std::string& text)
{
    clipboard_data record("text_type");
    record.set_data(xml_stream::create_node("text_value", text));
    return record;
}

std::string clipboard_data::to_text() const
{
    if (type_ != "text_type" || !data_ || data_->tag_ != "text_value")
        return {};
    return data_->value_;
}

clipboard::clipboard() : format_id_(string_utils::hash("KREL_CLIPBOARD_FORMAT")) {}

void clipboard::set_data(const clipboard_data& record)
{
    data_ = record;
    if (!desktop_clipboard_ready())
        return; // kept inside the program only
    const std::string text = record.get_type() == "text_type" ? record.to_text() : std::string();
    SDL_SetClipboardText(text.empty() ? "" : cp1252_to_utf8(text).c_str());
}

clipboard_data clipboard::get_data()
{
    if (desktop_clipboard_ready() && SDL_HasClipboardText())
    {
        if (char* text = SDL_GetClipboardText())
        {
            if (*text)
                data_ = clipboard_data::from_text(utf8_to_cp1252(text));
            SDL_free(text);
        }
    }
    return data_;
}

} // namespace krel
