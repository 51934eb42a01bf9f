#pragma once
// A batch page of the main window against devsim's devices in the lab,
// driven through its own buttons, the work pool and the state machine.
// A suite derives from PageLabSuite and starts its lab; a test opens a
// PageLabWindow of its page:
//
//   class OsdLab : public PageLabSuite { static void SetUpTestSuite() { startPagesLab(...); } };
//   TEST_F(OsdLab, ...)
//   {
//       PageLabWindow<OSDConfig> w(0);               // protocol setting 0
//       const QList<DeviceInfo*> devices = w.check({ 0, 1, 2 });
//       ASSERT_TRUE(w.run(w.page->form().m_pBtnSet, devices, DeviceInfo::OsdFamily));
//   }
//
// GUI thread.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/multicast_record.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

template <class Page> struct PageLabWindow;

class PageLabSuite : public vltest::VlnetLabSuite
{
public:
    // devsim's `count` generated devices, all active, none answering ONVIF,
    // with the program's default password, each a one-channel camera (the
    // stream and OSD pages list single-channel devices); `more` adds or
    // overrides devsim options. The work pool is started.
    static void startPagesLab(int count, int seed, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args { "--generate", std::to_string(count), "--seed", std::to_string(seed),
            "--inactive-percent", "0", "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword };
        args.insert(args.end(), more.begin(), more.end());
        startLab(vltest::kPatientTimes, args);
        for (int n = 0; n < count; ++n)
            setDevice(n, R"({"kind":"ipc","channels":1})");
        WorkPool::instance();
    }

    static void setDevice(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static QString ipOf(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }

    // The records of devsim's devices as a search lists them.
    static QList<DeviceInfo*> records()
    {
        QList<DeviceInfo*> out;
        const Json::Value answer = sim->must(R"({"cmd":"list"})");
        for (const Json::Value& listed : answer["devices"]) {
            auto* d = new DeviceInfo();
            copyRecordText(d->searchRecord.sdk.ip, listed["ip"].asString().c_str());
            copyRecordText(d->searchRecord.sdk.mac_addr, listed["mac"].asString().c_str());
            copyRecordText(d->searchRecord.sdk.device_name, listed["name"].asString().c_str());
            d->searchRecord.sdk.web_port = listed["web_port"].asUInt();
            d->searchRecord.sdk.media_port = listed["media_port"].asUInt();
            d->searchRecord.sdk.https_port = 0;
            d->searchRecord.sdk.channel_number = 1;
            out << d;
        }
        return out;
    }

    // What the multicast search adds to the listed records of `w`: whether
    // the device is new, its key and its identifier (an activation by
    // multicast needs them). The page lists them anew.
    template <class Page> static void asMulticastFound(PageLabWindow<Page>& w)
    {
        const Json::Value listed = sim->must(R"({"cmd":"list"})")["devices"];
        for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
            for (const Json::Value& l : listed) {
                if (QString::fromStdString(l["ip"].asString()) != d->ip())
                    continue;
                addMulticastFields(*d, state(l["index"].asInt()));
            }
        }
        w.page->refreshDeviceTable();
    }
};

// A page with its tool bar over devsim's devices as the last search listed
// them (DeviceInfoMng owns the records), under the protocol setting given
// (and the edition, 0 unless given).
template <class Page> struct PageLabWindow {
    explicit PageLabWindow(int protocolSetting, int edition = 0)
        : PageLabWindow(options(protocolSetting, edition))
    {
    }
    // Under the settings of `o` (an edition, a protocol).
    explicit PageLabWindow(const ShellTestOptions& o)
        : env(o)
    {
        DeviceInfoMng::instance()->setDevices(PageLabSuite::records());
        page = std::make_unique<Page>();
        page->setToolBar(&bar);
        page->resize(1600, 700);
        page->show();
        page->refreshDeviceTable();
    }
    ~PageLabWindow()
    {
        // No device of a batch may still be at work when its record goes.
        vltest::pumpUntil([this] { return page->work().idle(); }, 30000);
        page.reset();
        DeviceInfoMng::instance()->setDevices({});
    }
    static ShellTestOptions options(int protocolSetting, int edition = 0)
    {
        ShellTestOptions o;
        o.curpro = protocolSetting;
        o.edition = edition;
        return o;
    }

    // Checks the rows of devices `ns` (devsim's numbers) only.
    QList<DeviceInfo*> check(const QList<int>& ns)
    {
        CheckBoxTableModel* model = page->tableModel();
        model->setAllCheckState(Qt::Unchecked);
        QList<DeviceInfo*> chosen;
        for (int n : ns) {
            const QString ip = PageLabSuite::ipOf(n);
            for (int row = 0; row < model->rowCount(); ++row) {
                DeviceInfo* d = model->devices().at(row);
                if (d->ip() == ip) {
                    model->setCheckState(
                        model->sortProxy()->mapFromSource(model->index(row, 0)), Qt::Checked);
                    chosen << d;
                }
            }
        }
        model->updateCheckedList();
        EXPECT_EQ(chosen.size(), ns.size());
        return chosen;
    }

    // Presses `button` (the page must start working) and waits until the
    // page is usable again and every device is at rest with a status of
    // `family` that `isFinal` takes; by default any status but none (-1)
    // and pending. `ms` bounds the wait from the last device that came to
    // rest (or changed its status): a loaded machine takes long over a
    // batch that still moves.
    bool run(QPushButton* button, const QList<DeviceInfo*>& devices, int family,
        const std::function<bool(int)>& isFinal = {}, int ms = 60000)
    {
        const auto final
            = [&](int s) { return isFinal ? isFinal(s) : s != -1 && s != DeviceStatus::Pending; };
        QElapsedTimer t;
        t.start();
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "the page works";
        long long moves = 0;
        QList<int> last;
        const bool done = vltest::pumpWhileProgressing(
            [&] {
                QList<int> now;
                int resting = 0;
                for (DeviceInfo* d : devices) {
                    now << d->status(family);
                    resting += final(d->status(family)) && !d->isBusy() ? 1 : 0;
                }
                now << resting;
                if (now != last) {
                    last = now;
                    ++moves;
                }
                return resting == devices.size() && !page->isBatchRunning() && button->isEnabled();
            },
            [&] { return moves; }, ms);
        std::printf("[ batch ] %d devices in %lld ms\n", int(devices.size()), (long long)t.elapsed());
        return done;
    }
    // The same, until each status is one of `finals`.
    bool run(QPushButton* button, const QList<DeviceInfo*>& devices, int family, const QList<int>& finals)
    {
        return run(button, devices, family, [&finals](int s) { return finals.contains(s); });
    }

    // The texts of the device's row.
    QStringList row(DeviceInfo* d) const
    {
        CheckBoxTableModel* model = page->tableModel();
        QStringList out;
        const int r = model->devices().indexOf(d);
        for (int c = 0; r >= 0 && c < model->columnCount(); ++c)
            out << model->data(model->index(r, c), Qt::DisplayRole).toString();
        return out;
    }

    ShellTestEnv env;
    DialogAnswers answers;
    ToolBarFrame bar;
    std::unique_ptr<Page> page;
};
