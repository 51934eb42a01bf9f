#pragma once
// Suites of device sessions whose tests also play through the VLPlay
// stand-in: its library started beside the lab for the whole suite, and the
// players' clock back to real time when the suite ends.
#include "lab_session.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <string>
#include <utility>
#include <vector>

namespace lab_session
{

class PlayerLab : public DeviceLab
{
protected:
    // For the suite's SetUpTestSuite(): devsim started with `devsimArgs`,
    // VLNet on the patient times, VLPlay with four decoding threads.
    static void startPlayerLab(std::vector<std::string> devsimArgs)
    {
        startLab(vltest::kPatientTimes, std::move(devsimArgs));
        VLPlayInitPlayLib(4, 0, nullptr);
    }
    static void TearDownTestSuite()
    {
        VLPlayTestUseManualClock(0);
        VLPlayDeinitPlayLib();
        DeviceLab::TearDownTestSuite();
    }
};

} // namespace lab_session
