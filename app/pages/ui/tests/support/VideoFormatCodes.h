#pragma once
// The video-format codes (QVideoFormatEvent) each watched device got, with
// the countdown the device showed when it got each, for the video-format
// page's tests:
//
//   VideoFormatCodes codes(page.workList());
//   clock.advance(1000);
//   EXPECT_EQ(codes.count(d, VideoFormatCode::WaitingForResetReboot), 1);
//
// GUI thread; the devices must outlive it or stop being watched first.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <map>
#include <vector>

class VideoFormatCodes : public QObject
{
public:
    struct Seen {
        int code;
        int countdown;
    };

    explicit VideoFormatCodes(const QList<DeviceInfo*>& devices)
    {
        for (DeviceInfo* d : devices)
            d->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() == VideoFormatEvent) {
            auto* d = static_cast<DeviceInfo*>(target);
            seen[d].push_back({ static_cast<QVideoFormatEvent*>(e)->code, d->countdown.load() });
        }
        return false;
    }

    int count(DeviceInfo* d, int code) const { return int(countdowns(d, code).size()); }
    // The countdowns shown with each `code`, in order.
    std::vector<int> countdowns(DeviceInfo* d, int code) const
    {
        std::vector<int> out;
        const auto it = seen.find(d);
        if (it != seen.end()) {
            for (const Seen& s : it->second) {
                if (s.code == code)
                    out.push_back(s.countdown);
            }
        }
        return out;
    }

    std::map<DeviceInfo*, std::vector<Seen>> seen;
};
