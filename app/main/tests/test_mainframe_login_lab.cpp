// The login page in the main window against simulated devices: a double
// click on a device of the search page puts its address, media port and the
// search page's credentials into the login page and shows it; Login there
// logs the device in and enables the single-device dialog.
#include "ShellTestEnv.h"
#include "main/MainFrame.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/LoginFrame.h"
#include "search/SearchTransport.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/TextTable.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/TableDevices.h" // app/search/tests
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <gtest/gtest.h>
#include <memory>

namespace test_mainframe_login_lab
{

namespace
{

class MainFrameLoginLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "2", "--seed", "43", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    static bool until(const std::function<bool()>& pred) { return vltest::pumpUntil(pred, 60000); }
};

} // namespace

TEST_F(MainFrameLoginLab, ADoubleClickedDeviceLogsInFromTheLoginPage)
{
    const Json::Value device = state(1);
    TableDeviceSpec spec;
    spec.ip = QString::fromStdString(device["network"]["ip"].asString());
    spec.mediaPort = device["network"]["media_port"].asInt();
    spec.webPort = device["network"]["web_port"].asInt();

    ShellTestOptions options;
    options.curpro = 1;
    ShellTestEnv env(options);
    // The window's own searches send nothing: the device is listed by hand.
    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet(&noSearch);
    TableDevices set;
    DeviceInfo* listed = set.add(spec);
    auto frame = std::make_unique<MainFrame>();
    frame->show();
    QApplication::processEvents();
    auto* search = frame->page<SearchFrame>();
    auto* login = frame->page<LoginFrame>();
    ASSERT_TRUE(search && login);
    search->currentModel()->setDevices({ listed });
    search->currentView()->setCurrentIndex(search->currentView()->model()->index(0, 0));
    ASSERT_EQ(search->currentDevice(), listed);

    emit search->SearchFrameDoubleClick();
    QApplication::processEvents();
    EXPECT_EQ(frame->pageStack()->currentIndex(), MainFrame::PageLogin);
    const LoginFrame::Form& f = login->form();
    EXPECT_EQ(f.m_pEdtIP->text(), spec.ip);
    EXPECT_EQ(f.m_pEdtPort->text(), QString::number(spec.mediaPort));
    EXPECT_EQ(f.m_pEdtUsr->text(), QLatin1String(GKAppSetting::kDefaultUser));
    EXPECT_EQ(f.m_pEdtPwd->text(), QLatin1String(GKAppSetting::kDefaultPassword));
    EXPECT_FALSE(login->dialog()->pagesEnabled()) << "not logged in yet";

    f.m_pBtnLogin->click();
    ASSERT_TRUE(until([&] { return login->session().state() == 101 && login->dialog()->pagesEnabled(); }))
        << login->session().state();
    EXPECT_EQ(login->dialog()->form().m_pLabInfo->text(), TextTable::text(15));
    login->session().logout();
    frame.reset(); // before the listed device goes
}

} // namespace test_mainframe_login_lab
