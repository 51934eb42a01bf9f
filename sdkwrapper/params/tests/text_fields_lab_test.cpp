// Texts as devices hold them, end to end, judged from the simulator's stored
// records: names in any script set, read back and set back unchanged; a
// device's own texts in a code page, put into its records through the
// control channel, kept byte for byte when a page's answer is set back with
// another value changed.
#include "common/hex.h"
#include "param_lab.h"
#include "vlnet.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace text_fields_lab_test
{

namespace text_fields_lab_test
{

using Bytes = std::vector<uint8_t>;

constexpr int kDevice = 0;
constexpr int kChannels = 8;

// Where a page keeps a text: how it is asked for and set, its key, and
// the bytes of its field in the device's record.
struct TextField {
    const char* page;
    int message;
    int type; // the query's and the set's (a channel for 820)
    const char* key;
    size_t at;
    size_t width;
    std::vector<std::string> names; // set, each within the field
};

class TextFieldsLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 33);
        set(kDevice, recorder_state(kChannels));
    }
    void SetUp() override { log_in(l, kDevice); }

    Json::Value ask(int message, int type)
    {
        auto [result, answer] = query(l.dev, message, type);
        EXPECT_EQ(result, vl_success) << message;
        return answer;
    }
    int put(int message, int type, const Json::Value& data)
    {
        return set_page(l.dev, message, data, type == 1000 ? 2000 : type);
    }

    // The record the device stores of `message` (of `channel`, where the
    // page keeps one per channel), and the channel it is stored under.
    static Bytes stored(int message, int channel, int* key = nullptr)
    {
        const Json::Value device = state(kDevice);
        for (const Json::Value& p : device["params"]) {
            if (p["msg"].asInt() != message || (channel >= 0 && p["channel"].asInt() != channel))
                continue;
            if (key)
                *key = p["channel"].asInt();
            return vlhex::from_hex(p["hex"].asString()).value_or(Bytes());
        }
        return {};
    }
    static Bytes field_of(const Bytes& record, size_t at, size_t width)
    {
        return record.size() >= at + width
            ? Bytes(record.begin() + long(at), record.begin() + long(at + width))
            : Bytes();
    }
    // The text as the field holds it once written: its bytes, then NULs.
    static Bytes padded(const std::string& text, size_t width)
    {
        Bytes out(width, 0);
        std::copy(text.begin(), text.end(), out.begin());
        return out;
    }
    // The answer of a field holding `bytes`: U+FFFD for each byte that is
    // no UTF-8 (every byte of 0x80 and above, in these texts).
    static std::string answered(const std::string& bytes)
    {
        std::string out;
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
        return out;
    }
    // The device's channel of a one-channel page (820), any otherwise.
    static int channel_of(const TextField& f) { return f.message == VLNET_PARAM_LIVE_CHANNEL ? f.type : -1; }

    Login l;
};

const std::string kOrebro = "\xC3\x96rebro";
const std::string kEtage = "\xC3\x89tage 2 \xE2\x80\x93 Flur";
const std::string kNorthGate = "\xE5\x8C\x97\xE9\x97\xA8\xE5\x81\x9C\xE8\xBD\xA6\xE5\x9C\xBA"; // 15 bytes

TEST_F(TextFieldsLab, NamesInAnyScriptAreReadBackAndSetBackAsTheDeviceHasThem)
{
    const TextField fields[] = {
        { "820 ChName", VLNET_PARAM_LIVE_CHANNEL, 4, "ChName", 96, 128, { kOrebro, kEtage, kNorthGate } },
        { "720 cityName", VLNET_PARAM_WIZARD, 1000, "cityName", 56, 128, { kOrebro, kEtage, kNorthGate } },
        // 15 bytes at most.
        { "582 BoardID", VLNET_PARAM_PRODUCT_INFO, 1000, "BoardID", 8, 16,
            { kOrebro, "\xC3\x89tage 2", kNorthGate } },
        { "514 SMTP", VLNET_PARAM_EMAIL, 1000, "SMTP", 4, 36, { kOrebro, kEtage, kNorthGate } },
    };
    for (const TextField& f : fields) {
        for (const std::string& name : f.names) {
            SCOPED_TRACE(std::string(f.page) + " = " + name);
            Json::Value answer = ask(f.message, f.type);
            answer[f.key] = name;
            ASSERT_EQ(put(f.message, f.type, answer), vl_success);
            const Bytes written = stored(f.message, channel_of(f));
            EXPECT_EQ(field_of(written, f.at, f.width), padded(name, f.width)) << "stored as UTF-8";

            answer = ask(f.message, f.type);
            EXPECT_EQ(answer[f.key].asString(), name) << "read back";
            takeReceived(kDevice, "SET_PARAM");
            ASSERT_EQ(put(f.message, f.type, answer), vl_success);
            EXPECT_EQ(takeReceived(kDevice, "SET_PARAM").size(), 1u);
            EXPECT_EQ(stored(f.message, channel_of(f)), written) << "the answer set back changes nothing";
        }
    }
}

TEST_F(TextFieldsLab, CodePageTextsOfTheDeviceStayWhenAnotherValueIsSet)
{
    // The e-mail page: two texts in Latin-1, one filling its 36 bytes
    // (its answer, 3 bytes for each of them, does not fit).
    const std::string smtp = "smtp.b\xFC"
                             "ro-m\xFC"
                             "nchen.de";
    const std::string sender = "k\xE4mera@b\xFC"
                               "ro.de";
    const std::string receiver = "m\xFCller.\xE4rger@b\xFC"
                                 "ro-m\xFC"
                                 "nchen-s\xFC"
                                 "d.web.de";
    ASSERT_EQ(receiver.size(), 36u);
    int key = 0;
    ASSERT_EQ(put(VLNET_PARAM_EMAIL, 1000, ask(VLNET_PARAM_EMAIL, 1000)), vl_success);
    Bytes mail = stored(VLNET_PARAM_EMAIL, -1, &key);
    ASSERT_EQ(mail.size(), size_t(VLNET_PARAM_EMAIL_SIZE));
    const std::pair<size_t, std::string> texts[] = { { 4, smtp }, { 40, sender }, { 112, receiver } };
    for (const auto& [at, text] : texts) {
        const Bytes field = padded(text, 36);
        std::copy(field.begin(), field.end(), mail.begin() + long(at));
    }
    store(kDevice, VLNET_PARAM_EMAIL, key, mail);

    Json::Value answer = ask(VLNET_PARAM_EMAIL, 1000);
    EXPECT_EQ(answer["SMTP"].asString(), answered(smtp));
    EXPECT_EQ(answer["RecvEmail_0"].asString(), answered(receiver));
    answer["Port"] = 587;
    takeReceived(kDevice, "SET_PARAM");
    ASSERT_EQ(put(VLNET_PARAM_EMAIL, 1000, answer), vl_success);
    EXPECT_EQ(takeReceived(kDevice, "SET_PARAM").size(), 1u);
    Bytes want = mail;
    want[220] = 587 & 0xFF;
    want[221] = 587 >> 8;
    EXPECT_EQ(stored(VLNET_PARAM_EMAIL, key), want) << "the port changed, every text as the device had it";
    EXPECT_EQ(ask(VLNET_PARAM_EMAIL, 1000)["Port"], 587);

    // The live channel's name: 120 Latin-1 bytes after an ASCII letter
    // (answered, its UTF-8 form longer than the field), and one that begins
    // with a code-page byte (answered as "").
    const std::pair<int, std::string> names[] = {
        { 3,
            [] {
                std::string s;
                while (s.size() < 120)
                    s += "Stra\xDF"
                         "e ";
                return s.substr(0, 120);
            }() },
        { 5,
            "\xD6rebro S\xFC"
            "d" },
    };
    for (const auto& [channel, name] : names) {
        SCOPED_TRACE(channel);
        int channel_key = 0;
        ASSERT_EQ(put(VLNET_PARAM_LIVE_CHANNEL, channel, ask(VLNET_PARAM_LIVE_CHANNEL, channel)), vl_success);
        Bytes live = stored(VLNET_PARAM_LIVE_CHANNEL, channel, &channel_key);
        ASSERT_EQ(live.size(), size_t(VLNET_PARAM_LIVE_CHANNEL_SIZE));
        const Bytes field = padded(name, 128);
        std::copy(field.begin(), field.end(), live.begin() + 96);
        store(kDevice, VLNET_PARAM_LIVE_CHANNEL, channel_key, live);

        answer = ask(VLNET_PARAM_LIVE_CHANNEL, channel);
        const bool ascii_first = static_cast<unsigned char>(name[0]) < 0x80;
        EXPECT_EQ(answer["ChName"].asString(), ascii_first ? answered(name) : "");
        const int siren = answer["enSiren"].asInt() ? 0 : 1;
        answer["enSiren"] = siren;
        takeReceived(kDevice, "SET_PARAM");
        ASSERT_EQ(put(VLNET_PARAM_LIVE_CHANNEL, channel, answer), vl_success);
        EXPECT_EQ(takeReceived(kDevice, "SET_PARAM").size(), 1u);
        want = live;
        want[226] = uint8_t(siren);
        EXPECT_EQ(stored(VLNET_PARAM_LIVE_CHANNEL, channel_key), want)
            << "the siren changed, the name as the device had it";
    }
}

} // namespace text_fields_lab_test

} // namespace text_fields_lab_test
