/*
 * Checks new passwords against a set of rules and converts those rules to and from JSON. The
 * standard rules are a default-constructed PasswordRules shared through passwordRules(), and the
 * legacy rules relax length, username, kind and weak checks. checkPassword tests in a fixed order
 * and returns the first failure. accountRulesJson publishes the rules with the character kinds and
 * special signs. passwordRulesToJson and applyPasswordRulesJson are the configuration pair; the
 * latter takes a preset name or an object laid over the standard rules.
 */
#include "model/password_rules.h"

#include "common/json.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace devsim
{

// The ASCII punctuation signs; the space is not among them.
const char* const kSpecialSigns = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

namespace
{

bool isWeak(const std::string& password)
{
    // The password is lowercased before an exact match against this list, so "PassWord1" counts as
    // weak.
    static const char* const weak[] = { "12345678", "123456789", "1234567890", "87654321", "11111111",
        "88888888", "00000000", "password", "password1", "password123", "admin123", "admin1234", "abc12345",
        "abcd1234", "qwerty123", "qwertyuiop", "aa123456", "a1234567", "iloveyou1" };
    std::string lower = password;
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(weak), std::end(weak), lower) != std::end(weak);
}

bool isSpecial(unsigned char c)
{
    // Every byte from 0x80 up counts as special, so each byte of a UTF-8 character passes; c != 0
    // is needed because strchr would find the string's terminating nul.
    return c >= 0x80 || (c != 0 && std::strchr(kSpecialSigns, c) != nullptr);
}

} // namespace

const PasswordRules& passwordRules()
{
    static const PasswordRules rules;
    return rules;
}

PasswordRules legacyPasswordRules()
{
    PasswordRules rules;
    rules.minLength = 4;
    rules.maxLength = 16;
    rules.notSameUsername = false;
    rules.combinations = 1;
    rules.refuseWeak = false;
    return rules;
}

PasswordCheck checkPassword(const std::string& password, const std::string& user, const PasswordRules& rules)
{
    // In the order a client that reads the published rules checks them.
    if (rules.notSameUsername && !user.empty() && password == user)
        return PasswordCheck::SameAsUser;
    // Lengths are counted in bytes, so a two-byte UTF-8 character counts twice.
    if (password.size() < std::size_t(rules.minLength))
        return PasswordCheck::TooShort;
    if (password.size() > std::size_t(rules.maxLength))
        return PasswordCheck::TooLong;
    bool lower = false, upper = false, digit = false, special = false;
    // For "Admin_123" this finds upper, lower, digit and special: four kinds.
    for (unsigned char c : password) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else if (isSpecial(c))
            special = true;
        else
            return PasswordCheck::BadCharacter;
    }
    if (int(lower) + int(upper) + int(digit) + int(special) < rules.combinations)
        return PasswordCheck::TooFewKinds;
    // The weak list is consulted last, so "12345678" with combinations 2 reports TooFewKinds
    // first.
    if (rules.refuseWeak && isWeak(password))
        return PasswordCheck::Weak;
    return PasswordCheck::Ok;
}

const char* passwordCheckName(PasswordCheck check)
{
    switch (check) {
    case PasswordCheck::Ok:
        return "ok";
    case PasswordCheck::SameAsUser:
        return "same_as_user";
    case PasswordCheck::TooShort:
        return "too_short";
    case PasswordCheck::TooLong:
        return "too_long";
    case PasswordCheck::BadCharacter:
        return "bad_character";
    case PasswordCheck::TooFewKinds:
        return "too_few_kinds";
    case PasswordCheck::Weak:
        return "weak";
    }
    // Reached only for a value outside the enum's named cases.
    return "?";
}

Json::Value accountRulesJson(const PasswordRules& rules)
{
    Json::Value o(Json::objectValue);
    o["min_length"] = rules.minLength;
    o["max_length"] = rules.maxLength;
    o["not_same_username"] = rules.notSameUsername;
    o["character_combinations_num"] = rules.combinations;
    Json::Value kinds(Json::arrayValue);
    // The four kind names are listed whatever the rules' combinations count is.
    for (const char* kind : { "ALPHA", "alpha", "digit", "special" })
        kinds.append(kind);
    o["character_combinations"] = kinds;
    std::string special = kSpecialSigns;
    // U+0080 to U+00FF in UTF-8: two bytes each.
    for (unsigned c = 0x80; c <= 0xFF; ++c) {
        // Each byte value from 0x80 to 0xFF is published as the matching Unicode character in
        // UTF-8: 0xE9 becomes 0xC3 0xA9.
        special.push_back(char(0xC0 | (c >> 6)));
        special.push_back(char(0x80 | (c & 0x3F)));
    }
    o["special"] = special;
    return o;
}

Json::Value passwordRulesToJson(const PasswordRules& rules)
{
    Json::Value o(Json::objectValue);
    o["min_length"] = rules.minLength;
    o["max_length"] = rules.maxLength;
    o["not_same_username"] = rules.notSameUsername;
    o["character_combinations_num"] = rules.combinations;
    o["weak"] = rules.refuseWeak;
    return o;
}

bool applyPasswordRulesJson(PasswordRules& rules, const Json::Value& v, std::string* error)
{
    if (v.isString()) {
        if (v.asString() == "standard") {
            rules = passwordRules();
            return true;
        }
        if (v.asString() == "legacy") {
            rules = legacyPasswordRules();
            return true;
        }
        *error = "password_rules must be \"standard\", \"legacy\" or an object";
        return false;
    }
    if (!v.isObject()) {
        *error = "password_rules must be \"standard\", \"legacy\" or an object";
        return false;
    }
    // Fields the object leaves out take the standard values, not those of the rules being
    // replaced.
    PasswordRules copy = passwordRules();
    vljson::reader r(v, vljson::policy::exact, "password_rules.");
    r.read("min_length", copy.minLength, 1, 64);
    r.read("max_length", copy.maxLength, 1, 64);
    r.read("not_same_username", copy.notSameUsername);
    r.read("character_combinations_num", copy.combinations, 1, 4);
    r.read("weak", copy.refuseWeak);
    if (!r.ok()) {
        *error = r.error();
        return false;
    }
    // The cross-field check runs only after each field has passed its own range.
    if (copy.maxLength < copy.minLength) {
        *error = "password_rules.max_length must not be below min_length";
        return false;
    }
    // `rules` is changed only on success; every failure leaves it as it was.
    rules = copy;
    return true;
}

} // namespace devsim
