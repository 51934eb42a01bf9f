#pragma once
// The parameter answers as they were written before the classes wrote text
// themselves: a tree built record by record, written by the JSON library's
// own compact writer. Kept here as the reference the text writers are held
// to, byte for byte.
#include "common/json.h"
#include "common/json_fast.h"
#include "params/AlarmParams.h"
#include "params/alarm_linkage.h"
#include "params/param_fields.h"

#include <cstdint>
#include <json/json.h>
#include <string>
#include <vector>

namespace param_test
{

inline bool reference_tree_valid(const Json::Value& v)
{
    if (v.isString())
        return vljson::is_valid_utf8(v.asString());
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (v.isObject()) {
            const char* end = nullptr;
            const char* key = it.memberName(&end);
            if (!vljson::is_valid_utf8(std::string(key, end)))
                return false;
        }
        if (!reference_tree_valid(*it))
            return false;
    }
    return true;
}

// A copy whose texts and keys have every byte of no valid UTF-8 sequence
// replaced by U+FFFD, made as the writers made it (the elements of an
// array appended one by one).
inline Json::Value reference_valid_tree(const Json::Value& v)
{
    if (v.isString())
        return Json::Value(vljson::valid_utf8(v.asString()));
    if (v.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& e : v)
            out.append(reference_valid_tree(e));
        return out;
    }
    if (v.isObject()) {
        Json::Value out(Json::objectValue);
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* end = nullptr;
            const char* key = it.memberName(&end);
            out[vljson::valid_utf8(std::string(key, end))] = reference_valid_tree(*it);
        }
        return out;
    }
    return v;
}

// The data of a list set as the classes read it before the fast parser:
// the JSON library's lenient parse, "null" refused.
inline bool reference_read_set_data(const std::string& data, Json::Value& root)
{
    return vljson::parse(data, root) && !root.isNull();
}

// The shape the set check read from the library's tree.
inline vljson::text_shape reference_shape(const std::string& data)
{
    vljson::text_shape shape;
    Json::Value root;
    if (!vljson::parse(data, root))
        return shape;
    shape.root = root.type();
    for (const Json::Value& element : root) {
        if (root.isArray() && !element.isObject())
            shape.objects_only = false;
    }
    return shape;
}

// The compact text and line feed of the parameter answers, by the JSON
// library's writer.
inline std::string reference_answer(const Json::Value& tree)
{
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "";
    return Json::writeString(builder, reference_tree_valid(tree) ? tree : reference_valid_tree(tree)) + "\n";
}

// The 808 page's answer of these records (3632 bytes each): the three
// inputs of every record, input by input.
inline std::string reference_alarm_groups(const std::vector<std::vector<uint8_t>>& records)
{
    constexpr size_t kSize = 3632, kBlock = 152, kOutputs = 48;
    Json::Value answer(Json::arrayValue);
    for (uint32_t q = 0; q < 3; ++q) {
        for (const auto& record : records) {
            Json::Value& doc = answer.append(Json::Value(Json::objectValue));
            vlparam::record_to_json(record.data(), kSize, kAlarmNewIOFields[q], doc);
            vlparam::linkage::ByteGridToJson(
                vlparam::linkage::kAlarmOutManager, record.data() + kBlock * q + kOutputs, 3, 32, doc);
        }
    }
    return reference_answer(answer);
}

} // namespace param_test
