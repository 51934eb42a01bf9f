#pragma once
// A batch page under test, offscreen, with what the page issues' tests share:
// the settings and texts of one edition, a tool bar, devices of
// TableDevices listed as a search would list them (DeviceInfoMng owns
// them), message boxes and file dialogs answered (DialogAnswers), every
// task handed to the work pool recorded and kept from running, and every
// web page the page would open recorded (vlsys::setOpenUrlHook).
//
//   PageFixture<RebootDevice> f;          // edition 0, protocol 0, five devices
//   f.checkAll();
//   f.page->OnClickReboot();
//   EXPECT_EQ(f.tasks.size(), 5u);
//   EXPECT_EQ(f.answers.messageTextIds(), QList<int>());
//
// The page is built by `make` (default: `new Page()`), after the settings.
// GUI thread.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/WorkPool.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/ToolBarFrame.h"
#include "sys/open_url.h"

#include <QCoreApplication>
#include <QModelIndex>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct PageFixtureTask {
    WorkTask::Function function = nullptr;
    WorkTask::DeviceFunction deviceFunction = nullptr;
    DeviceInfo* device = nullptr;
    int queue = 0;
};

template <class Page> class PageFixture
{
public:
    explicit PageFixture(
        const ShellTestOptions& options = ShellTestOptions(), int deviceCount = 5,
        std::function<Page*()> make = [] { return new Page(); })
        : env(options)
    {
        WorkPool::setSubmitHook([this](const WorkTask& task, int queue) {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            PageFixtureTask t;
            t.function = task.function;
            t.deviceFunction = task.deviceFunction;
            t.device = task.countedDevice ? task.countedDevice : static_cast<DeviceInfo*>(task.argument);
            t.queue = queue;
            tasks.push_back(t);
            return true;
        });
        vlsys::setOpenUrlHook([this](const vlsys::OpenUrlRequest& r) {
            opened.push_back(r);
            return true;
        });
        bar = std::make_unique<ToolBarFrame>();
        page.reset(make());
        page->setToolBar(bar.get());
        page->resize(1200, 600);
        page->show();
        list(deviceCount);
    }
    ~PageFixture()
    {
        page.reset();
        bar.reset();
        DeviceInfoMng::instance()->setDevices({});
        QCoreApplication::removePostedEvents(nullptr);
        vlsys::setOpenUrlHook({});
        WorkPool::setSubmitHook({});
    }
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    // Replaces the listed devices by `count` new ones at 192.168.1.1... (as
    // a search publishes them) and reloads the page's table.
    QList<DeviceInfo*> list(int count)
    {
        TableDevices set;
        set.addRange(count);
        return list(set);
    }
    QList<DeviceInfo*> list(TableDevices& set)
    {
        page->tableModel()->clearDevices();
        devices = set.release();
        DeviceInfoMng::instance()->setDevices(devices);
        page->refreshDeviceTable();
        return devices;
    }

    CheckBoxTableModel* model() const { return page->tableModel(); }
    // A view index of the page's table (shown order).
    QModelIndex index(int row, int column = 0) const { return model()->sortProxy()->index(row, column); }
    void check(int row)
    {
        model()->setCheckState(index(row), Qt::Checked);
        model()->updateCheckedList();
    }
    void checkAll()
    {
        model()->setAllCheckState(Qt::Checked);
        model()->updateCheckedList();
    }

    // The recorded tasks' devices, in submission order.
    QList<DeviceInfo*> taskDevices()
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        QList<DeviceInfo*> out;
        for (const PageFixtureTask& t : tasks)
            out << t.device;
        return out;
    }

    ShellTestEnv env;
    DialogAnswers answers;
    std::unique_ptr<ToolBarFrame> bar;
    std::unique_ptr<Page> page;
    QList<DeviceInfo*> devices; // owned by DeviceInfoMng
    std::vector<PageFixtureTask> tasks;
    std::vector<vlsys::OpenUrlRequest> opened;

private:
    std::mutex m_taskMutex;
};
