#include "krel/gl/ui/kglui/key_names.h"

namespace krel::kglui
{

std::string get_key_name(int32_t key)
{
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return std::string(1, char(key));
    if (key >= 96 && key <= 105)
        return "NUM " + std::to_string(key - 96);
    if (key >= 113 && key <= 123)
        return "F" + std::to_string(key - 111);
    switch (key)
    {
    case 3:
    case 12:
        return "Break";
    case 8:
        return "Back";
    case 9:
        return "Tab";
    case 13:
        return "Enter";
    case 16:
        return "Shift";
    case 17:
        return "Ctrl";
    case 18:
        return "Alt";
    case 19:
        return "Pause";
    case 20:
        return "Caps";
    case 27:
        return "Esc";
    case 32:
        return "Space";
    case 33:
        return "Page up";
    case 34:
        return "Page down";
    case 35:
        return "End";
    case 36:
        return "Home";
    case 37:
        return "Left arrow";
    case 38:
        return "Up arrow";
    case 39:
        return "Right arrow";
    case 40:
        return "Down arrow";
    case 41:
        return "Select";
    case 42:
        return "Print";
    case 43:
        return "Exec";
    case 44:
        return "Print screen";
    case 45:
        return "Insert";
    case 46:
        return "Del";
    case 47:
        return "Help";
    case 95:
        return "Sleep";
    case 106:
        return "*";
    case 107:
    case 187:
        return "+";
    case 108:
        return "\\";
    case 109:
    case 189:
        return "-";
    case 110:
    case 190:
        return ".";
    case 111:
    case 191:
        return "/";
    case 112:
        return "F1 ";
    case 144:
        return "Num lock";
    case 145:
        return "Scroll";
    case 160:
        return "LShift";
    case 161:
        return "RShift";
    case 162:
        return "LCtrl";
    case 163:
        return "RCtrl";
    case 164:
        return "LAlt";
    case 165:
        return "RAlt";
    case 186:
        return ";";
    case 188:
        return ",";
    case 192:
        return "~";
    case 219:
        return "[";
    case 221:
        return "]";
    case 222:
        return "'";
    default:
        return {};
    }
}

} // namespace krel::kglui
