/*
 * The page table: one row per page joins its stack index, tool-bar button, factory, window slot
 * and filter kind, and a second table joins the tool bar's three hover requests to the window's
 * hover slots. The window builds each page through its row's factory, connects requests and routes
 * filters from these rows, and finds a row by index or by button with rowOf. Once every page
 * exists, handPagesToSearch hands the search page typed pointers to the others. Both tables are
 * function-local statics, so each is built once, on its first call.
 */
#include "main/PageTable.h"

#include "pages/ui/ChangeDevice.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeveloperPage.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/ExportExcel.h"
#include "pages/ui/ImportExportFrame.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "pages/ui/StreamConfigFrame.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/ui/ExtranetsearchFrame.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "upgrade/ui/AutoUpgrade.h"
#include "upgrade/ui/UpgradeFrame.h"

namespace PageTable
{

namespace
{

using B = ToolBarButton;
using M = MainFrame;

// The new page is a child of `parent`, so Qt's parent-child ownership deletes it; the caller only
// keeps the pointer.
template <class Page> PageBase* make(QWidget* parent)
{
    return new Page(parent);
}

// `index` must be below PageCount, because the array is read without a check; the result is null
// when that slot is still empty or holds another class.
template <class Page> Page* as(PageBase* const* pages, MainFrame::PageIndex index)
{
    return qobject_cast<Page*>(pages[index]);
}

} // namespace

const QVector<Row>& rows()
{
    // The rows are not in index order (the password row comes before the Excel row), so code must
    // look a page up with rowOf and never with rows()[index]. The login row has Filter::None and
    // the stream row its own filter kind.
    static const QVector<Row> table = {
        { M::PageSearch, B::Search, make<SearchFrame>, &M::OnSearchponse, Filter::Normal },
        { M::PageUpgrade, B::Upgrade, make<UpgradeFrame>, &M::OnUpgradeResponse, Filter::Normal },
        { M::PageLogin, B::Config, make<LoginFrame>, &M::OnConfigRequest, Filter::None },
        { M::PageDeviceInfo, B::DeviceInfo, make<DeviceInfoFrame>, &M::OnDeviceInfoRequest, Filter::Normal },
        { M::PageImportExport, B::ImportExport, make<ImportExportFrame>, &M::OnImportExportRequest,
            Filter::Normal },
        { M::PageChangePassword, B::Password, make<ChangePassword>, &M::OnChangePasswordRequest,
            Filter::Normal },
        { M::PageExportExcel, B::ExportExcel, make<ExportExcel>, &M::OnExportExcelRequest, Filter::Normal },
        { M::PageExtranetSearch, B::ExtranetSearch, make<ExtranetsearchFrame>, &M::OnExtranetsearchRequest,
            Filter::Normal },
        { M::PageStreamConfig, B::Stream, make<StreamConfigFrame>, &M::OnStreamConfigRequest,
            Filter::Stream },
        { M::PageOSDConfig, B::OSD, make<OSDConfig>, &M::OnOSDConfigRequest, Filter::Normal },
        { M::PageRecoveryDevice, B::Recovery, make<RecoveryDevice>, &M::OnRecoveryDeviceRequest,
            Filter::Normal },
        { M::PageInitialDevice, B::InitialDevice, make<InitialDevice>, &M::OnInitialDeviceRequest,
            Filter::Normal },
        { M::PageRebootDevice, B::Reboot, make<RebootDevice>, &M::OnRebootDeviceRequest, Filter::Normal },
        { M::PageChangeDevice, B::ChangeDevice, make<ChangeDevice>, &M::OnChangeDeviceRequest,
            Filter::Normal },
        { M::PageDeveloper, B::Developer, make<DeveloperPage>, &M::OnDeveloperPageRequest, Filter::Normal },
        { M::PageAutoUpgrade, B::AutoUpgrade, make<AutoUpgrade>, &M::OnAutoUpgradePageRequest,
            Filter::Normal },
        { M::PageVideoFormat, B::VideoFormat, make<VideoFormatFrame>, &M::OnVideoFormatRequest,
            Filter::Normal },
    };
    return table;
}

// A linear scan over the rows; an index with no row, such as PageCount, gives null.
const Row* rowOf(MainFrame::PageIndex index)
{
    for (const Row& row : rows()) {
        if (row.index == index)
            return &row;
    }
    return nullptr;
}

// The first row with that button; a button with no row gives null, so callers must check before
// running the row's slot.
const Row* rowOf(ToolBarButton button)
{
    for (const Row& row : rows()) {
        if (row.button == button)
            return &row;
    }
    return nullptr;
}

const QVector<HoverRow>& hoverRows()
{
    static const QVector<HoverRow> table = {
        { &ToolBarFrame::OnClickHoverFirstRequest, &M::OnClickHoverFirstResponse },
        { &ToolBarFrame::OnClickHoverSecondRequest, &M::OnClickHoverSecondResponse },
        { &ToolBarFrame::OnClickHoverThirdRequest, &M::OnClickHoverThirdResponse },
    };
    return table;
}

// Call only after every slot of `pages` has been created; a slot that is still empty, or holds
// another class, reaches the search page as null.
void handPagesToSearch(SearchFrame* search, PageBase* const* pages)
{
    search->setPages(as<UpgradeFrame>(pages, M::PageUpgrade), as<DeviceInfoFrame>(pages, M::PageDeviceInfo),
        as<ImportExportFrame>(pages, M::PageImportExport), as<ChangePassword>(pages, M::PageChangePassword),
        as<ExportExcel>(pages, M::PageExportExcel), as<StreamConfigFrame>(pages, M::PageStreamConfig),
        as<OSDConfig>(pages, M::PageOSDConfig), as<RecoveryDevice>(pages, M::PageRecoveryDevice),
        as<InitialDevice>(pages, M::PageInitialDevice), as<RebootDevice>(pages, M::PageRebootDevice),
        as<ChangeDevice>(pages, M::PageChangeDevice), as<DeveloperPage>(pages, M::PageDeveloper),
        as<AutoUpgrade>(pages, M::PageAutoUpgrade), as<VideoFormatFrame>(pages, M::PageVideoFormat));
}

} // namespace PageTable
