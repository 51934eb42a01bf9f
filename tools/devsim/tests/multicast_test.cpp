// The device side of the multicast discovery without a network: what a
// simulated device answers and what a request changes on it, with a clock
// the test moves (nonces expire).
#include "common/crypto/envelope.h"
#include "model/generate.h"
#include "model/store.h"
#include "multicast/datagram.h"
#include "multicast/multicast_responder.h"
#include "simulator.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace devsim;
using namespace std::chrono;

namespace
{

class MulticastDevice : public ::testing::Test
{
protected:
    MulticastDevice()
        : quiet(std::fopen("/dev/null", "w"))
        , log(quiet)
        , responder(store, log, [this] { return now; })
    {
        GenerateOptions o;
        o.inactivePercent = 0;
        for (int n = 0; n < 2; ++n)
            store.add(generateDevice(n, o));
        EXPECT_TRUE(engine.make());
    }
    ~MulticastDevice() override { std::fclose(quiet); }

    vlsdk::x25519_key_pair deviceKeys(int id)
    {
        vlsdk::x25519_key_pair k;
        store.read(id, [&](const Device& d) {
            k.set_private_key(std::string(reinterpret_cast<const char*>(d.keys.privateKey.data()), 32));
        });
        return k;
    }
    std::string devId(int id)
    {
        std::string out;
        store.read(
            id, [&](const Device& d) { out.assign(reinterpret_cast<const char*>(d.devId.data()), 16); });
        return out;
    }

    // A request datagram carrying `inner` for device `id`.
    std::string request(int id, const multicast::DecRequest& inner)
    {
        multicast::Multicast m;
        m.set_pub_key(engine.blob());
        auto* pack = m.mutable_request()->add_pack_requests();
        pack->set_dev_id(devId(id));
        pack->set_enc_data(
            *vlsdk::seal_envelope(engine, deviceKeys(id).public_key(), inner.SerializeAsString()));
        return vlsdk::encode_datagram(m);
    }

    // The one answer of device `id`, opened.
    multicast::DecReply answer(int id, const std::string& datagram)
    {
        auto answers = responder.handle(datagram, { id }, { "v4", "192.168.0.2:5000", "239.255.255.250" });
        multicast::DecReply reply;
        EXPECT_EQ(answers.size(), 1u);
        if (answers.size() != 1)
            return reply;
        multicast::Multicast m;
        EXPECT_EQ(vlsdk::decode_datagram(answers[0].datagram, m), vlsdk::datagram_status::ok);
        EXPECT_EQ(m.pub_key(), deviceKeys(id).blob()); // the device's own, stable key blob
        auto plain
            = vlsdk::open_envelope(engine, *vlsdk::public_key_of_blob(m.pub_key()), m.reply().enc_data());
        EXPECT_TRUE(plain && reply.ParseFromString(*plain));
        EXPECT_EQ(reply.dev_id(), devId(id));
        return reply;
    }

    multicast::DecRequest update(const std::string& password, const std::string& nonce, const std::string& ip)
    {
        multicast::DecRequest r;
        auto* u = r.mutable_update_info();
        u->set_username("admin");
        u->set_pwd_hash(*vlsdk::sha256(password + nonce));
        u->set_nonce(nonce);
        if (!ip.empty()) {
            u->mutable_info()->set_wired_ip(ip);
            u->add_update_fields(14);
        }
        return r;
    }

    std::string ipOf(int id)
    {
        std::string ip;
        store.read(id, [&](const Device& d) { ip = d.net.ip; });
        return ip;
    }

    std::FILE* quiet;
    EventLog log;
    DeviceStore store;
    steady_clock::time_point now = steady_clock::now();
    MulticastResponder responder;
    vlsdk::x25519_key_pair engine;
};

} // namespace

TEST_F(MulticastDevice, AnActivationSetsTheMainAccountsPasswordUnderTheDevicesRules)
{
    // Device 0 was made for an edition whose default user is "tavik", with
    // an older model's rules; device 1 is a standard device.
    store.modify(0, [](Device& d) {
        d.activated = false;
        User main;
        main.name = "tavik";
        main.admin = true;
        d.users = { main };
        d.passwordRules = legacyPasswordRules();
    });
    store.modify(1, [](Device& d) {
        d.activated = false;
        for (auto& u : d.users)
            u.password.clear();
    });
    const auto activation = [](const std::string& password) {
        multicast::DecRequest r;
        r.mutable_set_password()->set_password(password);
        r.mutable_set_password()->set_client_type(0);
        return r;
    };
    struct Case {
        int device;
        const char* password;
        int result;
    };
    const Case cases[] = {
        { 1, "9471", 4 }, // too short for the standard rules
        { 0, "947", 4 },
        { 0, "9471", 0 },
        { 0, "9472", 6 }, // activated by then
        { 1, "Good_Pass1", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(
            answer(c.device, request(c.device, activation(c.password))).set_password().result(), c.result);
    }
    store.read(0, [](const Device& d) {
        ASSERT_EQ(d.users.size(), 1u) << "no \"admin\" beside the main account";
        EXPECT_EQ(d.users[0].name, "tavik");
        EXPECT_EQ(d.users[0].password, "9471");
        EXPECT_TRUE(d.activated);
    });
    store.read(1, [](const Device& d) {
        EXPECT_EQ(d.mainAccount()->name, "admin");
        EXPECT_EQ(d.mainAccount()->password, "Good_Pass1");
    });
}

TEST_F(MulticastDevice, NonceIsFreshShortLivedAndUsedOnce)
{
    responder.setNonceValidityMs(1000);
    // No nonce: need auth, and a nonce for the next try.
    auto first = answer(0, request(0, update("Admin_123", "", "192.168.5.5")));
    EXPECT_EQ(first.update_info().result(), 3);
    const std::string nonce = first.update_info().nonce();
    ASSERT_EQ(nonce.size(), 16u);
    EXPECT_NE(answer(0, request(0, update("Admin_123", "", ""))).update_info().nonce(), nonce);

    // A nonce the device never gave: need auth again.
    EXPECT_EQ(
        answer(0, request(0, update("Admin_123", "0123456789abcdef", "192.168.5.5"))).update_info().result(),
        3);
    // The right one with a wrong password: check error, and the nonce is spent.
    EXPECT_EQ(answer(0, request(0, update("Wrong_123", nonce, "192.168.5.5"))).update_info().result(), 2);
    EXPECT_EQ(answer(0, request(0, update("Admin_123", nonce, "192.168.5.5"))).update_info().result(), 3);
    EXPECT_EQ(ipOf(0), "192.168.1.10");

    // A fresh nonce used in time moves the device; used again it is unknown.
    const std::string fresh = answer(0, request(0, update("Admin_123", "", ""))).update_info().nonce();
    now += milliseconds(900);
    auto done = answer(0, request(0, update("Admin_123", fresh, "192.168.5.5")));
    EXPECT_EQ(done.update_info().result(), 0);
    EXPECT_TRUE(done.update_info().nonce().empty());
    EXPECT_EQ(ipOf(0), "192.168.5.5");
    EXPECT_EQ(answer(0, request(0, update("Admin_123", fresh, "192.168.5.6"))).update_info().result(), 3);

    // An expired nonce is unknown.
    const std::string late = answer(0, request(0, update("Admin_123", "", ""))).update_info().nonce();
    now += milliseconds(1001);
    EXPECT_EQ(answer(0, request(0, update("Admin_123", late, "192.168.5.7"))).update_info().result(), 3);
    EXPECT_EQ(ipOf(0), "192.168.5.5");
}

TEST_F(MulticastDevice, LegacyUpdateAndRefusedSettings)
{
    MulticastSwitches legacy;
    legacy.legacyUpdate = true;
    responder.setSwitches(1, legacy);
    auto reply = answer(1, request(1, update("Admin_123", "", "192.168.6.6")));
    EXPECT_EQ(reply.update_info().result(), 0);
    EXPECT_TRUE(reply.update_info().nonce().empty());
    EXPECT_EQ(ipOf(1), "192.168.6.6");
    EXPECT_EQ(answer(1, request(1, update("Wrong_123", "", "192.168.6.7"))).update_info().result(), 2);

    // Settings the device cannot take: not an address (4), a field it does not know (1).
    EXPECT_EQ(answer(1, request(1, update("Admin_123", "", "300.1.1.1"))).update_info().result(), 4);
    auto unknown = update("Admin_123", "", "");
    unknown.mutable_update_info()->add_update_fields(8); // channel count
    EXPECT_EQ(answer(1, request(1, unknown)).update_info().result(), 1);
    auto port = update("Admin_123", "", "");
    port.mutable_update_info()->add_update_fields(19); // web port 0
    EXPECT_EQ(answer(1, request(1, port)).update_info().result(), 4);
    EXPECT_EQ(ipOf(1), "192.168.6.6");
}

// The update is applied and its success answer lost; the copy of the
// request that follows finds the nonce used up and is answered "need auth".
TEST_F(MulticastDevice, ALostSuccessAnswerStillMovesTheDevice)
{
    MulticastSwitches lose;
    lose.loseUpdateSuccess = true;
    responder.setSwitches(0, lose);
    EXPECT_TRUE(switchesToJson(responder.switches(0))["lose_update_success"].asBool());

    const std::string nonce = answer(0, request(0, update("Admin_123", "", ""))).update_info().nonce();
    const std::string datagram = request(0, update("Admin_123", nonce, "192.168.5.9"));
    EXPECT_TRUE(responder.handle(datagram, { 0 }, { "v4", "192.168.0.2:5000", "239.255.255.250" }).empty());
    EXPECT_EQ(ipOf(0), "192.168.5.9");
    EXPECT_EQ(answer(0, datagram).update_info().result(), 3);
    // A refusal still leaves: only the success answer is lost.
    const std::string again = answer(0, request(0, update("Admin_123", "", ""))).update_info().nonce();
    EXPECT_EQ(answer(0, request(0, update("Wrong_123", again, "192.168.5.10"))).update_info().result(), 2);

    Json::Value off(Json::objectValue);
    off["lose_update_success"] = false;
    MulticastSwitches back = responder.switches(0);
    std::string error;
    ASSERT_TRUE(applySwitchesJson(back, off, &error)) << error;
    EXPECT_FALSE(back.loseUpdateSuccess);
}

// An activation is taken and its success answer lost, and so is the answer
// to a later copy; a refused one is still answered.
TEST_F(MulticastDevice, ALostActivationAnswerStillActivatesTheDevice)
{
    store.modify(0, [](Device& d) {
        d.activated = false;
        for (auto& u : d.users)
            u.password.clear();
    });
    MulticastSwitches lose;
    lose.loseActivationSuccess = true;
    responder.setSwitches(0, lose);
    EXPECT_TRUE(switchesToJson(responder.switches(0))["lose_activation_success"].asBool());
    const auto activation = [](const std::string& password) {
        multicast::DecRequest r;
        r.mutable_set_password()->set_password(password);
        r.mutable_set_password()->set_client_type(0);
        return r;
    };
    EXPECT_EQ(answer(0, request(0, activation("Bad"))).set_password().result(), 4);
    const std::string datagram = request(0, activation("Good_Pass1"));
    EXPECT_TRUE(responder.handle(datagram, { 0 }, { "v4", "192.168.0.2:5000", "239.255.255.250" }).empty());
    store.read(0, [](const Device& d) {
        EXPECT_TRUE(d.activated);
        EXPECT_EQ(d.mainAccount()->password, "Good_Pass1");
    });
    // A later copy, which finds it activated already, is not answered
    // either.
    EXPECT_TRUE(responder
                    .handle(request(0, activation("Good_Pass1")), { 0 },
                        { "v4", "192.168.0.2:5000", "239.255.255.250" })
                    .empty());

    Json::Value off(Json::objectValue);
    off["lose_activation_success"] = false;
    MulticastSwitches back = responder.switches(0);
    std::string error;
    ASSERT_TRUE(applySwitchesJson(back, off, &error)) << error;
    EXPECT_FALSE(back.loseActivationSuccess);
}

// skip_searches: the next searches go unanswered, each with all of its
// copies (one a socket of the searcher, all under the search's key blob);
// the one after is answered, and the switch counts down.
TEST_F(MulticastDevice, SkippedSearchesAreSilentWithEveryCopy)
{
    const auto search = [](const vlsdk::x25519_key_pair& keys) {
        multicast::Multicast m;
        m.set_pub_key(keys.blob());
        m.mutable_search_device_request()->set_delay(0);
        return vlsdk::encode_datagram(m);
    };
    const MulticastOrigin origin { "v4", "192.168.0.2:5000", "239.255.255.250" };
    Json::Value v;
    v["skip_searches"] = 2;
    MulticastSwitches s;
    std::string why;
    ASSERT_TRUE(applySwitchesJson(s, v, &why)) << why;
    responder.setSwitches(0, s);

    vlsdk::x25519_key_pair first, second, third;
    ASSERT_TRUE(first.make() && second.make() && third.make());
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_EQ(responder.handle(search(first), { 0, 1 }, origin).size(), 1u) << "only device 1";
    EXPECT_EQ(switchesToJson(responder.switches(0))["skip_searches"].asInt(), 1);
    EXPECT_TRUE(responder.handle(search(second), { 0 }, origin).empty());
    EXPECT_TRUE(responder.handle(search(second), { 0 }, origin).empty());
    EXPECT_EQ(responder.handle(search(third), { 0 }, origin).size(), 1u);
    EXPECT_EQ(responder.handle(search(second), { 0 }, origin).size(), 1u) << "its turn has passed";
    EXPECT_EQ(switchesToJson(responder.switches(0))["skip_searches"].asInt(), 0);

    int skipped = 0;
    store.read(0, [&](const Device& d) {
        for (const KeptReceived& r : d.received)
            skipped += r.entry().get("skipped", false).asBool() ? 1 : 0;
    });
    EXPECT_EQ(skipped, 5);
    v["skip_searches"] = -1;
    EXPECT_FALSE(applySwitchesJson(s, v, &why));
}

TEST_F(MulticastDevice, AnswersOnlyWhatIsForIt)
{
    // A request without an entry for the device, or not ours, gets no answer.
    EXPECT_TRUE(responder.handle(request(0, update("Admin_123", "", "")), { 1 }, {}).empty());
    std::string bad = request(0, update("Admin_123", "", ""));
    bad[1] = char(0xAB);
    EXPECT_TRUE(responder.handle(bad, { 0 }, {}).empty());
    // With no_answer the device is silent, but it noted the request.
    MulticastSwitches quiet;
    quiet.noAnswer = true;
    responder.setSwitches(0, quiet);
    EXPECT_TRUE(responder.handle(request(0, update("Admin_123", "", "")), { 0 }, {}).empty());
    std::size_t noted = 0;
    store.read(0, [&](const Device& d) { noted = d.received.size(); });
    EXPECT_EQ(noted, 1u);
}

TEST_F(MulticastDevice, ARequestIsForTheDevicesItNamesASearchForAll)
{
    const std::vector<int> both { 0, 1 };
    EXPECT_EQ(responder.addressees(request(1, update("Admin_123", "", "")), both), std::vector<int> { 1 });
    // Two entries name both devices.
    multicast::Multicast two;
    EXPECT_TRUE(
        vlsdk::decode_datagram(request(0, update("Admin_123", "", "")), two) == vlsdk::datagram_status::ok);
    two.mutable_request()->add_pack_requests()->set_dev_id(devId(1));
    EXPECT_EQ(responder.addressees(vlsdk::encode_datagram(two), both), both);
    // An entry for a device not played names none.
    two.mutable_request()->clear_pack_requests();
    two.mutable_request()->add_pack_requests()->set_dev_id(std::string(16, 'x'));
    EXPECT_TRUE(responder.addressees(vlsdk::encode_datagram(two), both).empty());
    multicast::Multicast search;
    search.set_pub_key(engine.blob());
    search.mutable_search_device_request()->set_delay(0);
    EXPECT_EQ(responder.addressees(vlsdk::encode_datagram(search), both), both);
    std::string bad = vlsdk::encode_datagram(search);
    bad[1] = char(0xAB);
    EXPECT_TRUE(responder.addressees(bad, both).empty());
}

TEST_F(MulticastDevice, SwitchesFromTheControlChannel)
{
    MulticastSwitches s;
    std::string why;
    Json::Value v;
    v["duplicate"] = true;
    v["late_ms"] = 250;
    v["bad_tag"] = true;
    ASSERT_TRUE(applySwitchesJson(s, v, &why)) << why;
    EXPECT_EQ(s.copies, 2);
    EXPECT_EQ(s.lateMs, 250);
    EXPECT_TRUE(s.badTag);
    v = Json::Value();
    v["late_ms"] = -1;
    EXPECT_FALSE(applySwitchesJson(s, v, &why));
    v = Json::Value();
    v["oversize"] = 1;
    EXPECT_FALSE(applySwitchesJson(s, v, &why));

    Options o;
    std::string error;
    bool help = false;
    const char* argv[] = { "devsim", "--generate", "2", "--multicast-port", "0", "--nonce-seconds", "5" };
    ASSERT_TRUE(parseOptions(7, const_cast<char**>(argv), &o, &error, &help)) << error;
    EXPECT_EQ(o.multicastPort, 0);
    EXPECT_EQ(o.nonceMs, 5000);
}
