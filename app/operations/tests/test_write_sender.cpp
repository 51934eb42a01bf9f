// The write sender's check of each call against its row: a write goes out
// only with a message its row names. Every row whose call carries a message
// refuses one it does not name before anything is sent; the stream's row
// sends each of its three streams and nothing else (an OSD set through it,
// or a network set, sends nothing and fails).
#include "ShellTestEnv.h"
#include "devices/DeviceStatuses.h"
#include "operations/WriteSender.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace test_write_sender
{

namespace
{

using WriteTable::Call;
using WriteTable::Write;

// What reached the library in place of VLNetSetParam.
std::vector<int> g_sent;

int VLNET_CALL recordSet(int, const VLNET_SET_PARAM* request)
{
    g_sent.push_back(request->command);
    return 1;
}

int VLNET_CALL noError()
{
    return VLNET_ERROR_NONE;
}

// A message no row names.
constexpr int kNamedByNone = 9999;

// `write` sent by its row's call carrying `message` (a null record where
// the call takes one: a call that fits would send it, one that does not
// never reads it). Whether it fitted.
bool sendCarrying(Write write, int message)
{
    switch (WriteTable::row(write).call) {
    case Call::VlnetSetParam: {
        VLNET_SET_PARAM request {};
        request.command = message;
        return WriteSender::setParam(write, 0, request).fits;
    }
    case Call::VlnetSetParamEx: {
        VLNET_SET_PARAM_EX request {};
        request.command = message;
        return WriteSender::setParamEx(write, 0, request).fits;
    }
    case Call::VlnetRemoteTest: {
        VLNET_REMOTE_TEST request {};
        request.command = message;
        return WriteSender::remoteTest(write, 0, request).fits;
    }
    case Call::VlnetPtzControl: {
        VLNET_PTZ_CONTROL control {};
        return WriteSender::ptzControl(write, 0, message, control).fits;
    }
    case Call::OnvifSetParam: {
        VLONVIF_SET_PARAM request {};
        request.command = message;
        return WriteSender::onvifSetParam(write, 0, request).fits;
    }
    default:
        ADD_FAILURE() << WriteTable::nameOf(write) << ": its call carries no message";
        return false;
    }
}

class WriteSenderTest : public testing::Test
{
protected:
    WriteSenderTest()
    {
        g_sent.clear();
        WriteSender::substituteSetParam(&recordSet, &noError);
    }
    ~WriteSenderTest() override { WriteSender::substituteSetParam(nullptr, nullptr); }

    ShellTestEnv env;
};

} // namespace

TEST_F(WriteSenderTest, TheStreamsRowSendsItsThreeStreamsAndRefusesAnyOtherMessage)
{
    for (const int stream : { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM, VLNET_PARAM_MOBILE_STREAM }) {
        SCOPED_TRACE(stream);
        g_sent.clear();
        VLNET_SET_PARAM request {};
        request.command = stream;
        const WriteSender::Answer answer = WriteSender::setParam(Write::StreamByVlnet, 0, request);
        EXPECT_TRUE(answer.fits);
        EXPECT_EQ(g_sent, std::vector<int> { stream });
        EXPECT_EQ(WriteSender::settle(answer, DeviceStatus::Succeeded, DeviceStatus::Failed),
            int(DeviceStatus::Succeeded));
    }
    // The OSD's records, the network's, the users': set through the
    // stream's row, nothing goes out and the write fails.
    for (const int other : { VLNET_PARAM_OSD, VLNET_PARAM_NETWORK, VLNET_PARAM_USERS }) {
        SCOPED_TRACE(other);
        g_sent.clear();
        VLNET_SET_PARAM request {};
        request.command = other;
        const WriteSender::Answer answer = WriteSender::setParam(Write::StreamByVlnet, 0, request);
        EXPECT_FALSE(answer.fits);
        EXPECT_TRUE(g_sent.empty()) << "nothing sent";
        EXPECT_EQ(WriteSender::settle(answer, DeviceStatus::Succeeded, DeviceStatus::Failed),
            int(DeviceStatus::Failed));
    }
}

TEST_F(WriteSenderTest, EveryRowWhoseCallCarriesAMessageRefusesOneItDoesNotName)
{
    int rows = 0;
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        if (!WriteTable::carriesMessage(row->call)) {
            EXPECT_EQ(row->messages.count, 0) << WriteTable::nameOf(row->write);
            continue;
        }
        SCOPED_TRACE(WriteTable::nameOf(row->write));
        ++rows;
        ASSERT_GT(row->messages.count, 0) << "a row whose call carries a message names it";
        EXPECT_FALSE(row->messages.has(kNamedByNone));
        EXPECT_FALSE(sendCarrying(row->write, kNamedByNone));
        // Another row's message, of the same call, is no more its own.
        for (const WriteTable::Row* other = WriteTable::begin(); other != WriteTable::end(); ++other) {
            if (other->call != row->call)
                continue;
            for (int i = 0; i < other->messages.count; ++i) {
                const int message = other->messages.list[i];
                if (!row->messages.has(message)) {
                    EXPECT_FALSE(sendCarrying(row->write, message)) << message;
                }
            }
        }
        // A set row sends what it names (the others reach the library,
        // which no test here plays).
        if (row->call == Call::VlnetSetParam) {
            for (int i = 0; i < row->messages.count; ++i)
                EXPECT_TRUE(sendCarrying(row->write, row->messages.list[i])) << row->messages.list[i];
        }
    }
    EXPECT_GE(rows, 18) << "the VLNet and ONVIF sets, tests and PTZ commands of the table";
    EXPECT_EQ(std::count(g_sent.begin(), g_sent.end(), kNamedByNone), 0);
}

} // namespace test_write_sender
