#include "krel/gl/cg/glsl_source.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace krel::gl::cg
{

namespace
{

// Comments become spaces (new lines are kept, so line numbers stay), and
// lines ending in a backslash are joined with the next.
std::string strip_comments(const std::string& source)
{
    std::string out;
    out.reserve(source.size());
    size_t i = 0;
    while (i < source.size())
    {
        if (source.compare(i, 2, "//") == 0)
        {
            while (i < source.size() && source[i] != '\n')
                ++i;
        }
        else if (source.compare(i, 2, "/*") == 0)
        {
            i += 2;
            while (i < source.size() && source.compare(i, 2, "*/") != 0)
            {
                if (source[i] == '\n')
                    out += '\n';
                ++i;
            }
            i = i < source.size() ? i + 2 : i;
            out += ' ';
        }
        else if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\n')
        {
            i += 2;
        }
        else
        {
            out += source[i++];
        }
    }
    return out;
}

struct token
{
    enum kind_t
    {
        identifier,
        number,
        punctuation,
    } kind;
    std::string text;
};

std::vector<token> tokenize(const std::string& text)
{
    std::vector<token> tokens;
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c))
        {
            ++i;
        }
        else if (std::isalpha(c) || c == '_')
        {
            size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            tokens.push_back({token::identifier, text.substr(i, end - i)});
            i = end;
        }
        else if (std::isdigit(c) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                ++end;
            tokens.push_back({token::number, text.substr(i, end - i)});
            i = end;
        }
        else
        {
            static const char* const pairs[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
            std::string op(1, char(c));
            for (const char* pair : pairs)
                if (text.compare(i, 2, pair) == 0)
                    op = pair;
            tokens.push_back({token::punctuation, op});
            i += op.size();
        }
    }
    return tokens;
}

using macro_table = std::map<std::string, std::string>;

// The integer value of a number token (decimal, octal, hex; suffixes ignored).
long to_number(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 0);
}

// "#if" expressions: defined(), integers, macros, ! ~ - + * / % + - << >>
// < > <= >= == != && || and parentheses. Unknown names are 0.
class expression
{
public:
    expression(std::vector<token> tokens, const macro_table& macros) : tokens_(std::move(tokens)), macros_(macros) {}

    long evaluate() { return logical_or(); }

private:
    const token* peek() const { return position_ < tokens_.size() ? &tokens_[position_] : nullptr; }
    bool accept(const char* text)
    {
        if (const token* t = peek(); t != nullptr && t->kind == token::punctuation && t->text == text)
        {
            ++position_;
            return true;
        }
        return false;
    }

    long logical_or()
    {
        long value = logical_and();
        while (accept("||"))
        {
            const long right = logical_and();
            value = (value != 0 || right != 0) ? 1 : 0;
        }
        return value;
    }
    long logical_and()
    {
        long value = equality();
        while (accept("&&"))
        {
            const long right = equality();
            value = (value != 0 && right != 0) ? 1 : 0;
        }
        return value;
    }
    long equality()
    {
        long value = relational();
        for (;;)
        {
            if (accept("=="))
                value = value == relational();
            else if (accept("!="))
                value = value != relational();
            else
                return value;
        }
    }
    long relational()
    {
        long value = shift();
        for (;;)
        {
            if (accept("<="))
                value = value <= shift();
            else if (accept(">="))
                value = value >= shift();
            else if (accept("<"))
                value = value < shift();
            else if (accept(">"))
                value = value > shift();
            else
                return value;
        }
    }
    long shift()
    {
        long value = additive();
        for (;;)
        {
            if (accept("<<"))
                value = value << (additive() & 31);
            else if (accept(">>"))
                value = value >> (additive() & 31);
            else
                return value;
        }
    }
    long additive()
    {
        long value = multiplicative();
        for (;;)
        {
            if (accept("+"))
                value += multiplicative();
            else if (accept("-"))
                value -= multiplicative();
            else
                return value;
        }
    }
    long multiplicative()
    {
        long value = unary();
        for (;;)
        {
            if (accept("*"))
                value *= unary();
            else if (accept("/"))
            {
                const long right = unary();
                value = right != 0 ? value / right : 0;
            }
            else if (accept("%"))
            {
                const long right = unary();
                value = right != 0 ? value % right : 0;
            }
            else
                return value;
        }
    }
    long unary()
    {
        if (accept("!"))
            return unary() == 0 ? 1 : 0;
        if (accept("-"))
            return -unary();
        if (accept("+"))
            return unary();
        if (accept("~"))
            return ~unary();
        return primary();
    }
    long primary()
    {
        if (accept("("))
        {
            const long value = logical_or();
            accept(")");
            return value;
        }
        const token* t = peek();
        if (t == nullptr)
            return 0;
        ++position_;
        if (t->kind == token::number)
            return to_number(t->text);
        if (t->kind != token::identifier)
            return 0;
        if (t->text == "defined")
        {
            const bool parenthesised = accept("(");
            const token* name = peek();
            long value = 0;
            if (name != nullptr && name->kind == token::identifier)
            {
                value = macros_.count(name->text) ? 1 : 0;
                ++position_;
            }
            if (parenthesised)
                accept(")");
            return value;
        }
        // A macro stands for its value; depth-limited against self-reference.
        auto found = macros_.find(t->text);
        if (found == macros_.end() || depth_ > 16)
            return 0;
        expression inner(tokenize(found->second), macros_);
        inner.depth_ = depth_ + 1;
        return inner.evaluate();
    }

    std::vector<token> tokens_;
    const macro_table& macros_;
    size_t position_ = 0;
    int depth_ = 0;
};

// Replaces object-like macros in the tokens (a few rounds, so macros that name
// macros resolve; self-reference stops there).
std::vector<token> expand(const std::vector<token>& tokens, const macro_table& macros)
{
    std::vector<token> current = tokens;
    for (int round = 0; round < 8; ++round)
    {
        bool changed = false;
        std::vector<token> next;
        for (const token& t : current)
        {
            auto found = t.kind == token::identifier ? macros.find(t.text) : macros.end();
            if (found != macros.end() && found->second != t.text)
            {
                for (token& replacement : tokenize(found->second))
                    next.push_back(std::move(replacement));
                changed = true;
            }
            else
            {
                next.push_back(t);
            }
        }
        current.swap(next);
        if (!changed)
            break;
    }
    return current;
}

// The text of the source's active lines for the entry, with the macros in force
// at its end.
std::string active_text(const std::string& source, const std::string& entry, macro_table& macros)
{
    macros["GL_compatibility_profile"] = "1";
    macros["__VERSION__"] = "450";
    if (!entry.empty())
        macros[entry] = "main";

    struct condition
    {
        bool parent_active;
        bool taken;  // some branch of this group was active
        bool active; // the current branch is active
    };
    std::vector<condition> stack;
    auto active = [&] { return stack.empty() || stack.back().active; };

    std::string text;
    std::istringstream lines(strip_comments(source));
    std::string line;
    while (std::getline(lines, line))
    {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '#')
        {
            if (active())
                text += line;
            text += '\n';
            continue;
        }
        text += '\n';
        std::vector<token> tokens = tokenize(line.substr(first + 1));
        if (tokens.empty())
            continue;
        const std::string directive = tokens[0].text;
        std::vector<token> rest(tokens.begin() + 1, tokens.end());
        if (directive == "ifdef" || directive == "ifndef")
        {
            const bool parent = active();
            const bool defined = !rest.empty() && macros.count(rest[0].text) != 0;
            const bool on = parent && (directive == "ifdef" ? defined : !defined);
            stack.push_back({parent, on, on});
        }
        else if (directive == "if")
        {
            const bool parent = active();
            const bool on = parent && expression(rest, macros).evaluate() != 0;
            stack.push_back({parent, on, on});
        }
        else if (directive == "elif")
        {
            if (stack.empty())
                continue;
            condition& top = stack.back();
            const bool on = top.parent_active && !top.taken && expression(rest, macros).evaluate() != 0;
            top.active = on;
            top.taken = top.taken || on;
        }
        else if (directive == "else")
        {
            if (stack.empty())
                continue;
            condition& top = stack.back();
            top.active = top.parent_active && !top.taken;
            top.taken = true;
        }
        else if (directive == "endif")
        {
            if (!stack.empty())
                stack.pop_back();
        }
        else if (!active())
        {
            continue;
        }
        else if (directive == "define" && !rest.empty() && rest[0].kind == token::identifier)
        {
            // The value is the rest of the line; a function-like macro keeps
            // no value (it is only "defined").
            const size_t name_at = line.find(rest[0].text, first);
            std::string value = line.substr(name_at + rest[0].text.size());
            if (!value.empty() && value[0] == '(')
                value.clear();
            const size_t begin = value.find_first_not_of(" \t");
            const size_t end = value.find_last_not_of(" \t\r");
            macros[rest[0].text] = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
        }
        else if (directive == "undef" && !rest.empty())
        {
            macros.erase(rest[0].text);
        }
    }
    return text;
}

bool is_qualifier(const std::string& word)
{
    static const char* const words[] = {"highp",  "mediump",  "lowp",       "flat",      "smooth", "noperspective",
                                        "invariant", "precise", "coherent", "volatile", "restrict", "readonly",
                                        "writeonly", "const"};
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

int32_t cg_type_of(const std::string& glsl_type)
{
    static const std::pair<const char*, int32_t> table[] = {
        {"float", type::float1},         {"vec2", type::float2},           {"vec3", type::float3},
        {"vec4", type::float4},          {"mat3", type::float3x3},         {"mat3x3", type::float3x3},
        {"mat4", type::float4x4},        {"mat4x4", type::float4x4},       {"sampler1D", type::sampler1d},
        {"sampler2D", type::sampler2d},  {"sampler3D", type::sampler3d},   {"sampler2DRect", type::sampler_rect},
        {"samplerCube", type::sampler_cube},
    };
    for (const auto& [name, code] : table)
        if (glsl_type == name)
            return code;
    return type::unknown;
}

std::string make_entry_source(const std::string& source, const std::string& entry)
{
    const std::string definition = entry.empty() ? std::string() : "#define " + entry + " main\n";
    // A text that names its own version keeps it (it must come first).
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    size_t offset = 0;
    while (std::getline(lines, line))
    {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        offset += line.size() + 1;
        if (first == std::string::npos || line.compare(first, 2, "//") == 0)
            continue;
        if (line.compare(first, 8, "#version") == 0)
        {
            const std::string head = source.substr(0, std::min(offset, source.size()));
            const std::string tail = offset < source.size() ? source.substr(offset) : std::string();
            return head + (head.empty() || head.back() == '\n' ? "" : "\n") + definition + "#line " +
                   std::to_string(number + 1) + "\n" + tail;
        }
        break;
    }
    return "#version 450 compatibility\n" + definition + "#line 1\n" + source;
}

std::vector<declared_uniform> scan_uniforms(const std::string& source, const std::string& entry)
{
    macro_table macros;
    const std::vector<token> tokens = expand(tokenize(active_text(source, entry, macros)), macros);
    std::vector<declared_uniform> uniforms;
    int depth = 0;
    size_t statement_start = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const token& t = tokens[i];
        if (t.kind == token::punctuation)
        {
            if (t.text == "{")
                ++depth;
            else if (t.text == "}")
                depth = depth > 0 ? depth - 1 : 0;
            if (t.text == ";" || t.text == "{" || t.text == "}")
                statement_start = i + 1;
            continue;
        }
        if (depth != 0 || t.kind != token::identifier || t.text != "uniform")
            continue;

        // layout(binding = N) before the keyword, in this statement.
        int32_t binding = -1;
        for (size_t k = statement_start; k + 3 < i; ++k)
            if (tokens[k].text == "binding" && tokens[k + 1].text == "=" && tokens[k + 2].kind == token::number)
                binding = int32_t(to_number(tokens[k + 2].text));

        size_t k = i + 1;
        while (k < tokens.size() && tokens[k].kind == token::identifier && is_qualifier(tokens[k].text))
            ++k;
        if (k >= tokens.size())
            break;
        const std::string glsl_type = tokens[k].text;
        ++k;
        if (k < tokens.size() && tokens[k].text == "{")
        {
            // A uniform block: its members are not parameters; skip it.
            int block_depth = 0;
            for (; k < tokens.size(); ++k)
            {
                if (tokens[k].text == "{")
                    ++block_depth;
                else if (tokens[k].text == "}" && --block_depth == 0)
                    break;
            }
            while (k < tokens.size() && tokens[k].text != ";")
                ++k;
            i = k;
            statement_start = k + 1;
            continue;
        }
        const int32_t code = cg_type_of(glsl_type);
        const bool is_sampler =
            glsl_type.find("sampler") != std::string::npos || glsl_type.find("image") != std::string::npos;
        // Names, each with an optional array size and initialiser, up to ';'.
        while (k < tokens.size() && tokens[k].text != ";")
        {
            declared_uniform uniform;
            uniform.glsl_type = glsl_type;
            uniform.element_type = code;
            uniform.type = code;
            uniform.binding = binding;
            uniform.is_sampler = is_sampler;
            if (tokens[k].kind == token::identifier)
                uniform.name = tokens[k].text;
            ++k;
            if (k < tokens.size() && tokens[k].text == "[")
            {
                std::vector<token> size_tokens;
                for (++k; k < tokens.size() && tokens[k].text != "]"; ++k)
                    size_tokens.push_back(tokens[k]);
                uniform.array_size = int32_t(expression(size_tokens, macros).evaluate());
                uniform.type = type::array;
                ++k;
            }
            // Skip an initialiser up to the next ',' or ';' outside brackets.
            int nesting = 0;
            while (k < tokens.size() && !(nesting == 0 && (tokens[k].text == "," || tokens[k].text == ";")))
            {
                if (tokens[k].text == "(" || tokens[k].text == "[" || tokens[k].text == "{")
                    ++nesting;
                else if (tokens[k].text == ")" || tokens[k].text == "]" || tokens[k].text == "}")
                    --nesting;
                ++k;
            }
            uniforms.push_back(std::move(uniform));
            if (k < tokens.size() && tokens[k].text == ",")
                ++k;
        }
        i = k;
        statement_start = k + 1;
    }
    return uniforms;
}

} // namespace krel::gl::cg
