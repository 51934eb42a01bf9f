// The ordered object and its writer, on RapidJSON's Writer (jsoncpp writes
// object members sorted by name only).
#include "common/json.h"

// Before RapidJSON's other headers: the writer's and its buffer's stacks.
#include "common/rapidjson_stack.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vljson
{

// Holds one member's value as either a plain Json::Value or a nested ordered object, and
// is_ordered tells write_compact which of the two to write; the other one stays default and is
// never read.
struct ordered::member_value {
    Json::Value value;
    ordered object;
    bool is_ordered = false;
};

// Appends, so members are written in the order of the add calls; no check for a key already added
// is made here, so a key added twice is written twice. Returns *this so that calls chain.
ordered& ordered::add(std::string key, Json::Value value)
{
    auto v = std::make_shared<member_value>();
    v->value = std::move(value);
    m_members.push_back({ std::move(key), std::move(v) });
    return *this;
}

// A nested ordered object is kept as an ordered object rather than turned into a Json::Value, so
// its own member order survives to the writer.
ordered& ordered::add(std::string key, ordered value)
{
    auto v = std::make_shared<member_value>();
    v->object = std::move(value);
    v->is_ordered = true;
    m_members.push_back({ std::move(key), std::move(v) });
    return *this;
}

namespace
{

using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, rapidjson_stack_memory>;
using Writer = rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson_stack_memory>;

// Keys and texts both pass through valid_utf8 first, so bytes that are not UTF-8 are written as
// replacement characters (in the tests, "caf\xE9" becomes "caf" followed by EF BF BD).
void write_text(Writer& out, const std::string& text)
{
    const std::string valid = valid_utf8(text);
    out.String(valid.data(), rapidjson::SizeType(valid.size()));
}

// Walks a jsoncpp tree recursively; object members come out in the tree's own iteration order,
// which the tests show sorted by name ({"b":..,"a":..} is written a first).
void write_value(Writer& out, const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        out.Null();
        break;
    case Json::intValue:
        out.Int64(value.asInt64());
        break;
    case Json::uintValue:
        out.Uint64(value.asUInt64());
        break;
    case Json::realValue:
        out.Double(value.asDouble());
        break;
    case Json::stringValue:
        write_text(out, value.asString());
        break;
    case Json::booleanValue:
        out.Bool(value.asBool());
        break;
    case Json::arrayValue:
        out.StartArray();
        for (const Json::Value& element : value)
            write_value(out, element);
        out.EndArray();
        break;
    case Json::objectValue:
        out.StartObject();
        for (auto it = value.begin(); it != value.end(); ++it) {
            write_text(out, it.name());
            write_value(out, *it);
        }
        out.EndObject();
        break;
    }
}

} // namespace

// Each nested ordered object is written by a recursive call into its own buffer and spliced in
// with RawValue as an object, so the outer writer still counts it as one value when it places
// commas. An empty object gives "{}".
std::string write_compact(const ordered& object)
{
    Buffer buffer;
    Writer out(buffer);
    out.StartObject();
    for (const auto& m : object.m_members) {
        write_text(out, m.key);
        if (m.value->is_ordered) {
            const std::string inner = write_compact(m.value->object);
            out.RawValue(inner.data(), inner.size(), rapidjson::kObjectType);
        } else {
            write_value(out, m.value->value);
        }
    }
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace vljson
