// The fast JSON reader (common/json_fast.h) against the JSON library's
// lenient parse, which the rest of the tree reads with: the whole input is
// the text. parse_fast takes and refuses what parse takes and refuses and
// gives the same tree; parse_shape answers what the tree answers; a
// fast_document (read as a text and as a C string, twice in one document)
// takes only texts parse takes, holding the tree's values, and refuses
// one parse takes only for a reason its header names; read_flat_members
// takes only objects parse takes, each named member as the tree holds it.
// A disagreement aborts with the entry point that disagreed.
#include "common/json_fast.h"

#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void disagree(const char* what)
{
    std::fprintf(stderr, "json_fast: %s\n", what);
    std::abort();
}

void expect(bool holds, const char* what)
{
    if (!holds)
        disagree(what);
}

// Equal trees, each value of the same type (the library's == holds types
// apart; member names are compared byte for byte).
bool same_tree(const Json::Value& a, const Json::Value& b)
{
    return a.type() == b.type() && a == b;
}

vljson::text_shape shape_of_tree(const Json::Value& root, bool parsed)
{
    vljson::text_shape shape;
    if (!parsed)
        return shape;
    shape.root = root.type();
    if (root.isArray()) {
        for (const Json::Value& e : root) {
            if (!e.isObject())
                shape.objects_only = false;
        }
    }
    return shape;
}

bool same_shape(const vljson::text_shape& a, const vljson::text_shape& b)
{
    return a.root == b.root && a.objects_only == b.objects_only;
}

// A document's value holds what the library's tree holds: the same types,
// as many members (a key given twice would be one more) and elements, the
// same values; keys the tree lacks are found nowhere.
bool same_values(const vljson::fast_value& read, const Json::Value& tree)
{
    if (read.type() != tree.type() || read.size() != tree.size() || !read.found())
        return false;
    switch (tree.type()) {
    case Json::objectValue:
        for (const std::string& name : tree.getMemberNames()) {
            if (name.find('\0') != std::string::npos)
                continue; // no key of a read (a C string) names it
            if (!read.isMember(name.c_str()) || !same_values(read[name.c_str()], tree[name]))
                return false;
            for (const std::string& absent : { name + "\x01", name.substr(0, name.size() / 2) }) {
                if (!tree.isMember(absent) && (read.isMember(absent.c_str()) || read[absent.c_str()].found()))
                    return false;
            }
        }
        return true;
    case Json::arrayValue: {
        std::vector<vljson::fast_value> batch(tree.size() + 1);
        read.elements(0, Json::ArrayIndex(batch.size()), batch.data());
        if (batch.back().found() || read[tree.size()].found())
            return false;
        for (Json::ArrayIndex i = 0; i < tree.size(); ++i) {
            const vljson::fast_value one = read[i];
            if (batch[i].type() != one.type() || !batch[i].found() || batch[i].size() != one.size()
                || batch[i].asUInt64() != one.asUInt64() || !same_values(one, tree[i]))
                return false;
        }
        // The run of elements of 0 to 2^32 - 1 from the start and from the
        // second element, as numbers and as their low bytes.
        for (Json::ArrayIndex first : { Json::ArrayIndex(0), Json::ArrayIndex(1) }) {
            const Json::ArrayIndex n = tree.size() + 1;
            std::vector<uint32_t> words(n);
            std::vector<uint8_t> bytes(n);
            const Json::ArrayIndex got = read.u32_elements(first, n, words.data());
            if (read.u32_low_bytes(first, n, bytes.data()) != got)
                return false;
            Json::ArrayIndex want = 0;
            for (; first + want < tree.size(); ++want) {
                const Json::Value& e = tree[first + want];
                // A whole number of 0 to 2^32 - 1 (the tree of a text a
                // document takes holds no real).
                if (!e.isUInt())
                    break;
                if (words[want] != e.asUInt() || bytes[want] != uint8_t(e.asUInt()))
                    return false;
            }
            if (got != want)
                return false;
        }
        return true;
    }
    case Json::booleanValue:
        return read.asBool() == tree.asBool();
    case Json::intValue:
        return read.asInt64() == tree.asInt64();
    case Json::uintValue:
        return read.asUInt64() == tree.asUInt64();
    case Json::stringValue:
        return read.asString() == tree.asString();
    case Json::nullValue:
        return read.isNull();
    default:
        return false; // a document holds no real
    }
}

bool holds_real(const Json::Value& v)
{
    if (v.type() == Json::realValue)
        return true;
    for (const Json::Value& e : v) {
        if (holds_real(e))
            return true;
    }
    return false;
}

// Whether a text is plain JSON (RFC 8259: one value, whitespace around
// it, numbers and escapes by its grammar, no control character in a text),
// as RapidJSON's reader takes it: a \u escape of a leading surrogate must
// be followed by one of a trailing surrogate. Nesting deeper than the
// fast parser's limit counts as no plain JSON (the library's own readings
// of what is not plain, such as "-" for a number, are its own).
class plain_json
{
public:
    explicit plain_json(const std::string& text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }
    bool valid()
    {
        skip();
        if (!value(0))
            return false;
        skip();
        return m_p == m_end;
    }

private:
    bool at(char c) const { return m_p != m_end && *m_p == c; }
    bool digit() const { return m_p != m_end && *m_p >= '0' && *m_p <= '9'; }
    void skip()
    {
        while (at(' ') || at('\t') || at('\n') || at('\r'))
            ++m_p;
    }
    bool word(const char* w)
    {
        const size_t n = std::strlen(w);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0)
            return false;
        m_p += n;
        return true;
    }
    bool value(unsigned depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
        case '[':
            return depth < 256 && container(depth + 1);
        case '"':
            return text();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }
    bool container(unsigned depth)
    {
        const char close = *m_p++ == '{' ? '}' : ']';
        skip();
        if (at(close)) {
            ++m_p;
            return true;
        }
        for (;;) {
            if (close == '}') {
                if (!at('"') || !text())
                    return false;
                skip();
                if (!at(':'))
                    return false;
                ++m_p;
                skip();
            }
            if (!value(depth))
                return false;
            skip();
            if (at(close)) {
                ++m_p;
                return true;
            }
            if (!at(','))
                return false;
            ++m_p;
            skip();
        }
    }
    bool number()
    {
        if (at('-'))
            ++m_p;
        if (at('0'))
            ++m_p;
        else if (digit())
            while (digit())
                ++m_p;
        else
            return false;
        if (at('.')) {
            ++m_p;
            if (!digit())
                return false;
            while (digit())
                ++m_p;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-'))
                ++m_p;
            if (!digit())
                return false;
            while (digit())
                ++m_p;
        }
        return true;
    }
    // Four hex digits after "\u"; -1 for none.
    long hex4()
    {
        if (m_end - m_p < 4)
            return -1;
        long v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            const int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                               : -1;
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    }
    bool text()
    {
        ++m_p;
        while (m_p != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_p == m_end)
                return false;
            const char e = *m_p++;
            if (e == 'u') {
                const long u = hex4();
                if (u < 0)
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (!word("\\u"))
                        return false;
                    const long low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                }
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                return false;
            }
        }
        return false;
    }

    const char* m_p;
    const char* m_end;
};

// Why a fast_document may give a text the library reads back to it: the
// forms its header names (no object or array root, a real, a key given
// twice, deep nesting, anything but plain JSON).
bool documented_refusal(const std::string& text, const Json::Value& tree)
{
    if (!tree.isObject() && !tree.isArray())
        return true;
    if (holds_real(tree) || !plain_json(text).valid())
        return true;
    // Plain JSON with an object or array root: the strict reading refuses it
    // for a key given twice only.
    Json::Value strict;
    return !vljson::parse(text, strict, vljson::syntax::strict);
}

void check_document(vljson::fast_document& document, bool taken, const std::string& text, bool parsed,
    const Json::Value& tree)
{
    if (!taken) {
        expect(!document.root().found(), "a refused document has a root");
        if (parsed)
            expect(documented_refusal(text, tree), "fast_document refused plain JSON the library reads");
        return;
    }
    expect(parsed, "fast_document took a text the library refuses");
    expect(same_values(document.root(), tree), "fast_document holds other values");
    expect(same_shape(vljson::shape_of(document.root()), shape_of_tree(tree, parsed)), "shape_of");
}

void check_flat_members(const std::string& text, bool parsed, const Json::Value& tree)
{
    vljson::flat_member members[] = { "message", "type", "data", "a", "" };
    if (!vljson::read_flat_members(text, members, std::size(members)))
        return;
    expect(parsed && tree.isObject(), "read_flat_members took a text the library reads as no object");
    for (const vljson::flat_member& m : members) {
        const Json::Value& v = tree[m.key];
        switch (m.type) {
        case Json::nullValue:
            expect(v.isNull(), "read_flat_members: absent or null");
            break;
        case Json::intValue:
            expect(v.type() == Json::intValue && v.asInt64() == m.number, "read_flat_members: number");
            break;
        case Json::stringValue:
            expect(v.isString() && v.asString() == m.text, "read_flat_members: text");
            break;
        default:
            disagree("read_flat_members: a type it never gives");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();

    Json::Value tree(Json::Value("untouched"));
    const bool parsed = vljson::parse(text, tree);
    Json::Value fast(Json::Value("untouched"));
    expect(vljson::parse_fast(text, fast) == parsed, "parse_fast takes or refuses otherwise");
    expect(same_tree(fast, tree), "parse_fast gives another tree");

    expect(same_shape(vljson::parse_shape(text), shape_of_tree(tree, parsed)), "parse_shape");

    vljson::fast_document document;
    const bool taken = document.parse(text);
    check_document(document, taken, text, parsed, tree);
    // Again in the same document, as a C string: the same text taken.
    expect(document.parse_terminated(text.c_str(), text.size()) == taken, "parse_terminated takes otherwise");
    check_document(document, taken, text, parsed, tree);

    check_flat_members(text, parsed, tree);
    return 0;
}
