#pragma once
// The VLPlay stand-in seen from the tests of the instances that drive a
// player: a fixture that starts it fresh for each test, the player calls it
// recorded since the last take, one line each ("VLPlayStartPlay 7"), and
// whether a player is gone.
#include "connection_fixture.h"
#include "vlplay_test.h"

#include <sstream>
#include <string>
#include <vector>

namespace vlplay_calls
{

// Every call, oldest first; the record is emptied.
inline std::vector<std::string> take()
{
    // Calls may be recorded between the length and the take (players run
    // on their own threads): the stand-in then copies nothing and keeps
    // them, so ask again until they fit.
    std::string text;
    for (;;) {
        text.assign(size_t(VLPlayTestTakeCalls(nullptr, 0)) + 64, '\0');
        if (VLPlayTestTakeCalls(&text[0], int(text.size())) < int(text.size()))
            break;
    }
    std::istringstream in(text.c_str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The calls of one name, whole lines; every call is taken.
inline std::vector<std::string> take_of(const std::string& name)
{
    std::vector<std::string> out;
    for (const std::string& line : take())
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            out.push_back(line);
    return out;
}

// Whether the stand-in no longer knows the player of `play` (destroyed).
inline bool gone(int play)
{
    VLPLAY_TEST_PLAYER p {};
    return VLPlayTestGetPlayer(play, &p) == -1;
}

} // namespace vlplay_calls

// A connection on the fake network SDK beside the player stand-in, started
// and emptied for each test; with `manual_clock` the players' clock moves
// only when the test moves it.
class PlayerTest : public ConnectionTest
{
protected:
    explicit PlayerTest(bool manual_clock = false)
        : m_manual_clock(manual_clock)
    {
    }
    void SetUp() override
    {
        ConnectionTest::SetUp();
        VLPlayInitPlayLib(0, 0, nullptr);
        VLPlayTestReset();
        if (m_manual_clock)
            VLPlayTestUseManualClock(1);
    }
    void TearDown() override
    {
        VLPlayTestReset();
        if (m_manual_clock)
            VLPlayTestUseManualClock(0);
        VLPlayDeinitPlayLib();
        ConnectionTest::TearDown();
    }

private:
    const bool m_manual_clock;
};
