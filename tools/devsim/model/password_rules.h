#pragma once
// The rules a simulated device holds every password it accepts to: the
// first password of a multicast activation (and the cameras' password sent
// with it), the first password over VLNet and the web interface, and every
// new password of the user records and the web interface. The web
// interface publishes the same rules ("/API/AccountRules/Get"), so that a
// client checks a password as the device will.
//
// Each device keeps its own rules (Device::passwordRules), one of two sets
// or any mix of their members:
//
//   standard (the default): 8 to 32 bytes; letters a-z, A-Z, digits and
//   the signs of kSpecialSigns, and every byte from 0x80 up (the bytes of
//   a letter or sign outside ASCII, each a sign); no space, no control
//   byte; at least two of the kinds lower case, upper case, digit and
//   sign; not the user's name; not one of a few well-known weak passwords
//   (any case).
//
//   legacy (an older model's): 4 to 16 bytes of the same characters, one
//   kind is enough, the user's name and the well-known weak passwords are
//   taken: a four-digit password such as "9471" passes.
//
// Pure functions; any thread.
#include <json/value.h>
#include <string>

namespace devsim
{

// The signs a password may hold beside the bytes from 0x80 up.
extern const char* const kSpecialSigns;

struct PasswordRules {
    int minLength = 8;
    int maxLength = 32;
    bool notSameUsername = true;
    int combinations = 2; // kinds of characters at least
    bool refuseWeak = true; // the well-known weak passwords

    bool operator==(const PasswordRules& o) const
    {
        return minLength == o.minLength && maxLength == o.maxLength && notSameUsername == o.notSameUsername
            && combinations == o.combinations && refuseWeak == o.refuseWeak;
    }
    bool operator!=(const PasswordRules& o) const { return !(*this == o); }
};
// The standard set (the default of every device).
const PasswordRules& passwordRules();
// The legacy set.
PasswordRules legacyPasswordRules();

enum class PasswordCheck { Ok, SameAsUser, TooShort, TooLong, BadCharacter, TooFewKinds, Weak };

// Checks a password (its bytes) that `user` is to have under `rules`; an
// empty user is compared with nothing.
PasswordCheck checkPassword(const std::string& password, const std::string& user = std::string(),
    const PasswordRules& rules = passwordRules());
// "ok", "same_as_user", "too_short", "too_long", "bad_character",
// "too_few_kinds", "weak".
const char* passwordCheckName(PasswordCheck check);

// The rules as "/API/AccountRules/Get" tells them: its "password" member.
// The bytes from 0x80 up are listed in "special" as the characters U+0080 to
// U+00FF, one for each byte (what a client that looks a password's bytes up
// in the list finds there).
Json::Value accountRulesJson(const PasswordRules& rules = passwordRules());

// The state's "password_rules": "standard", "legacy", or an object with any
// of "min_length" (1 to 64), "max_length" (min_length to 64),
// "not_same_username", "character_combinations_num" (1 to 4) and "weak"
// (true: the well-known weak passwords are refused) over the standard set.
// The JSON form is the object with every member. False, with `error` set
// and `rules` unchanged, for anything else.
Json::Value passwordRulesToJson(const PasswordRules& rules);
bool applyPasswordRulesJson(PasswordRules& rules, const Json::Value& v, std::string* error);

} // namespace devsim
