#pragma once
// The result record of one device of a video-format run: the video-format
// page makes one per device and run and keeps it in the device's
// DeviceInfo::videoFormatRecord slot, which fails it when the device's flow
// fails.
//
// State 0 (the flow's first steps: activation check, login, the format
// request) has a budget of its own here, so that a flow that stops without
// a failure status cannot keep the page busy for good; and a failed login
// ends the record only while it is in state 0 (later the flow keeps its
// session across the device's reboots, and a login lost to a reboot is
// expected).
//
// GUI thread only; no lock.
#include "upgrade/SearchDeviceInfo.h"

class VideoFormatDeviceInfo : public SearchDeviceInfo
{
    Q_OBJECT

public:
    using SearchDeviceInfo::SearchDeviceInfo;

    // The seconds the flow's first steps may take.
    static constexpr qint64 kStartBudget = 300;

    // State 0: kStartBudget; the others as every record's.
    qint64 budget(int state) const override;
    // Fails the record with code 0 while it is in state 0.
    void loginFailed() override;

public slots:
    // The device's signals: the format is taken (Holding), the factory
    // reset has finished (Rebooting).
    void enterHolding() { setState(Holding); }
    void enterRebooting() { setState(Rebooting); }
};
