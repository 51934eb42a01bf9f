/*
 * Answers every per-edition question about the device tables from fixed tables that are built
 * once, on first use, as function-local statics. Each lookup walks one table and keeps the rows
 * whose edition set contains the edition. Header lists and cell rules take the first matching row,
 * and header lists fall back to the kind's row with an empty set. Looks are built by applying
 * every matching row in turn, then cached per edition under a mutex. The automatic-upgrade edition
 * set is shared by the header table and showsLastStatus, so the dropped version columns and the
 * last-status column change together.
 */
#include "shell/edition/DeviceTableEditions.h"

#include "shell/edition/EditionSet.h"
#include "shell/edition/TableKinds.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace DeviceTableEditions
{

namespace
{

using K = TableKinds;

// The editions whose automatic-upgrade table shows the last status (and so
// no version columns).
const EditionSet& lastStatusAutoUpgradeEditions()
{
    // Shared by the automatic-upgrade header row and by showsLastStatus. An edition added here
    // loses header ids 142 and 145 and gets the last-status column in one step. The nested pair is
    // handed to EditionSet as written.
    static const EditionSet editions = { 0, 28, 33, { 60, 67 } };
    return editions;
}

// --- Column headers -------------------------------------------------------

// One header list: the kinds and editions it serves. A row with an empty
// edition set is the kind's common row, for every edition that no other row
// of the kind names.
struct HeaderRow {
    // Table kinds this list serves. One row may serve several kinds, as the import/export,
    // password and reboot tables share theirs.
    std::vector<int> kinds;
    EditionSet editions;
    // Language-table numbers of the headers, column 0 first. The cell-code lists must follow this
    // order column by column.
    QVector<int> ids;
};

// Row order matters within a kind. headerIds returns the first row whose set names the edition, so
// an edition named by two rows of one kind gets the earlier row. The common row may stand
// anywhere, since only the first empty-set row of a kind is kept.
const std::vector<HeaderRow>& headerTable()
{
    static const std::vector<HeaderRow> table = {
        { { K::SearchTable }, {}, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44 } },
        { { K::SearchTable }, { 20, 42 }, { 31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { { K::SearchTable }, { 31 }, { 31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { { K::SearchTable }, { 34, 53 }, { 31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127 } },
        { { K::SearchTable }, { 40 }, { 31, 191, 33, 42, 60, 190, 36, 44 } },
        { { K::SearchTable }, { 41 }, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44 } },
        { { K::SearchTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44 } },
        { { K::SearchTable }, { 51 }, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 285, 43, 127, 198, 44 } },
        { { K::SearchTable }, { 56 }, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 44 } },
        { { K::SearchTable }, { 57 }, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 308, 198, 44 } },

        { { K::UpgradeTable }, {}, { 31, 32, 33, 34, 60, 36, 44, 142, 145 } },
        { { K::UpgradeTable }, { 20, 42 }, { 31, 32, 33, 34, 60, 36, 39, 44, 142, 145 } },
        { { K::UpgradeTable }, { 31 }, { 31, 32, 34, 60, 36, 44, 142, 145 } },
        { { K::UpgradeTable }, { 34, 53 }, { 31, 32, 44, 33, 34, 60, 36, 39, 142 } },
        { { K::UpgradeTable }, { 40 }, { 31, 191, 33, 60, 190, 36, 44 } },
        { { K::UpgradeTable }, { 43, 44 }, { 31, 191, 42, 34, 60, 190, 36, 44 } },

        { { K::DeviceSettingsTable }, {}, { 31, 32, 33, 34, 39, 44 } },
        { { K::DeviceSettingsTable }, { 43, 44 }, { 31, 32, 42, 34, 39, 44 } },

        { { K::ImportExportTable, K::PasswordTable, K::RebootTable }, {}, { 31, 32, 33, 34, 60, 36, 44 } },
        { { K::ImportExportTable, K::PasswordTable, K::RebootTable }, { 34, 53 },
            { 31, 32, 44, 33, 34, 60, 36 } },
        { { K::ImportExportTable, K::PasswordTable, K::RebootTable }, { 43, 44 },
            { 31, 32, 42, 34, 60, 36, 44 } },

        { { K::ExcelTable }, {}, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { { K::ExcelTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },

        { { K::RangeSearchTable }, {}, { 31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { { K::RangeSearchTable }, { 23, 42 }, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { { K::RangeSearchTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },

        { { K::StreamTable }, {}, { 31, 32, 34, 60, 35, 175, 176, 177, 181, 44 } },
        { { K::StreamTable }, { 34, 53 }, { 31, 32, 44, 34, 60, 35, 175, 176, 177, 181 } },
        { { K::StreamTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 35, 175, 176, 177, 181, 44 } },

        { { K::OsdTable }, {}, { 31, 32, 33, 34, 60, 36, 182, 183, 184, 44 } },
        { { K::OsdTable }, { 34, 53 }, { 31, 32, 44, 33, 34, 60, 36, 182, 183, 184 } },
        { { K::OsdTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 36, 182, 183, 184, 44 } },

        { { K::RecoveryTable }, {}, { 31, 32, 33, 34, 60, 36, 44 } },
        { { K::RecoveryTable }, { 34, 53 }, { 31, 32, 44, 33, 34, 60, 36 } },
        { { K::RecoveryTable }, { 40 }, { 31, 32, 33, 60, 36, 44 } },

        { { K::InitialiseTable }, {}, { 31, 32, 33, 34, 60, 36, 198, 44 } },
        { { K::InitialiseTable }, { 34, 53 }, { 31, 32, 44, 33, 34, 60, 36, 198 } },
        { { K::InitialiseTable }, { 43, 44 }, { 31, 32, 42, 34, 60, 36, 198, 44 } },
        { { K::InitialiseTable }, { 46 }, { 31, 32, 42, 33, 34, 60, 36, 198, 44 } },

        { { K::ChangeDeviceTable }, {}, { 31, 32, 33, 34, 60, 35, 36, 44 } },
        { { K::ChangeDeviceTable }, { 40 }, { 31, 32, 33, 60, 35, 36, 44 } },

        { { K::DeveloperTable }, {}, { 31, 32, 33, 60, 35, 36, 243, 242, 44 } },

        { { K::AutoUpgradeTable }, {}, { 31, 32, 33, 34, 60, 36, 44, 142, 145 } },
        // The editions whose automatic upgrade shows only the last status
        // (showsLastStatus) show no version columns.
        { { K::AutoUpgradeTable }, lastStatusAutoUpgradeEditions(), { 31, 32, 33, 34, 60, 36, 44 } },

        { { K::VideoFormatTable }, {}, { 31, 32, 44, 198, 33, 34, 60, 36 } },
    };
    return table;
}

bool servesKind(const HeaderRow& row, int kind)
{
    return std::find(row.kinds.begin(), row.kinds.end(), kind) != row.kinds.end();
}

// --- Cell rules -------------------------------------------------------------

struct CellRuleRow {
    EditionSet editions;
    // The rule is chosen by header id, not by column position, so it follows the header wherever
    // an edition's list puts it.
    std::vector<int> headerIds;
    std::vector<int> kinds; // empty: every kind
    CellRule rule;
};

// cellRule returns the first row that matches on edition, header and kind. A narrower row for the
// same edition and header must therefore come before a broader one.
const std::vector<CellRuleRow>& cellRuleTable()
{
    static const std::vector<CellRuleRow> table = {
        { { 60 }, { 33 }, {}, CellRule::NotAvailableWhenZero },
        { { 60 }, { 37, 38 }, { K::SearchTable, K::ExcelTable, K::RangeSearchTable },
            CellRule::PaddedAddress },
        { { 60 }, { 198 }, { K::SearchTable, K::InitialiseTable }, CellRule::YesNo },
        { { 57 }, { 32, 37, 38 }, { K::SearchTable }, CellRule::UnpaddedAddress },
        { { 7 }, { 60 }, { K::SearchTable, K::ExcelTable }, CellRule::ManufacturerWhenSingleChannel },
    };
    return table;
}

// --- Looks and rules ----------------------------------------------------------

struct RulesRow {
    EditionSet editions;
    // Writes over the defaults of Rules. Every matching row applies, in table order, so a later
    // row wins where two set the same field.
    void (*apply)(Rules&);
};

const std::vector<RulesRow>& rulesTable()
{
    // Example: edition 58 gets its link and text colours from its own row and the styled header
    // check box from the row it shares with 59. Edition 59 gets hover, link and text colours plus
    // the same check box.
    static const std::vector<RulesRow> table = {
        { { 34, 53 }, [](Rules& r) { r.hoverBackground = 0xffcdcdcd; } },
        { { 54 },
            [](Rules& r) {
                // The light link and text colours come in one row with darkGround, so this
                // edition's light texts always sit on the dark ground.
                r.hoverBackground = 0xff6d6e71;
                r.linkText = 0xfff0f0f0;
                r.otherText = 0xfff0f0f0;
                r.darkGround = true;
            } },
        { { 59 },
            [](Rules& r) {
                r.hoverBackground = 0xfffbfbc2;
                r.linkText = 0xfff36c21;
                r.otherText = 0xff000000;
            } },
        { { 45 }, [](Rules& r) { r.linkText = 0xfff26e2c; } },
        { { 46 }, [](Rules& r) { r.linkText = 0xff932900; } },
        { { 57 },
            [](Rules& r) {
                r.linkText = 0xff0ca0c7;
                r.otherText = 0xff595959;
                r.boldLink = true;
                r.headerWarningIcons = true;
                r.copyableCells = true;
            } },
        { { 58 },
            [](Rules& r) {
                r.linkText = 0xffde1f26;
                r.otherText = 0xff000000;
            } },
        { { 58, 59 }, [](Rules& r) { r.styledHeaderCheckBox = true; } },
        { { 40 }, [](Rules& r) { r.stretchLastSection = false; } },
        { { 16 }, [](Rules& r) { r.sameNameChecks = true; } },
    };
    return table;
}

} // namespace

// Walks every row of the table once. The first row of the kind with an empty set is remembered as
// the fallback, and the first row whose set names the edition is returned at once. Example:
// edition 44 with SearchTable gets the {43, 44} row, which has no header 33; edition 5 gets the
// common row; a kind that no row serves gets an empty list.
QVector<int> headerIds(int edition, int kind)
{
    const HeaderRow* common = nullptr;
    for (const HeaderRow& row : headerTable()) {
        if (!servesKind(row, kind))
            continue;
        if (row.editions.isEmpty()) {
            if (!common)
                common = &row;
        } else if (row.editions.contains(edition)) {
            return row.ids;
        }
    }
    return common ? common->ids : QVector<int>();
}

// Each id is added once, however many lists use it, and the result is then sorted ascending. For
// example, 31, which starts every list, appears a single time.
QVector<int> allHeaderIds()
{
    QVector<int> ids;
    for (const HeaderRow& row : headerTable()) {
        for (int id : row.ids) {
            if (!ids.contains(id))
                ids << id;
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Codes: 0 address, 1 media port, 2 media port or "N/A", 3 web port,
// 4 channels, 5 name, 6 software, 7 MAC, 8 status, 9 queried version,
// 10 comparison text, 11 video format, 12 activation flag. Every list follows
// its editions' header list, so that each cell shows what its header names.
const QVector<CellCodeRow>& upgradeCellCodeRows()
{
    // Each codes list has one entry per header after the row-number column. For example, edition
    // 31's eight upgrade headers give seven codes, and edition 40's seven headers give six.
    static const QVector<CellCodeRow> rows = {
        { { 0 }, { 0, 1, 4, 5, 6, 8, 9, 10 } },
        { { 20, 42 }, { 0, 1, 4, 5, 6, 7, 8, 9, 10 } },
        { { 31 }, { 0, 4, 5, 6, 8, 9, 10 } },
        // The MAC column of these editions shows the MAC, and the version
        // column the queried version.
        { { 34, 53 }, { 0, 8, 1, 4, 5, 6, 7, 9 } },
        { { 40 }, { 0, 1, 5, 7, 6, 8 } },
        // Eight headers: the last two codes are never shown.
        { { 43, 44 }, { 0, 3, 4, 5, 7, 6, 8, 9, 10 } },
        { { 60 }, { 0, 2, 4, 5, 6, 8, 9, 10 } },
    };
    return rows;
}

const QVector<CellCodeRow>& videoFormatCellCodeRows()
{
    // One header list for every edition: address, status, activation, media
    // port, channels, name, software.
    static const QVector<CellCodeRow> rows = {
        { { 0 }, { 0, 8, 12, 1, 4, 5, 6 } },
        { { 34 }, { 0, 8, 12, 1, 4, 5, 6 } },
        { { 60 }, { 0, 8, 12, 2, 4, 5, 6 } },
    };
    return rows;
}

bool showsLastStatus(int edition, int kind)
{
    // Both tests are needed, because the edition set alone would also match the other table kinds
    // of those editions.
    return kind == K::AutoUpgradeTable && lastStatusAutoUpgradeEditions().contains(edition);
}

// Rows are tried in order, and the first whose edition, header and kind all match wins; no match
// gives Plain. Example: edition 60, upgrade table, header 33 gives NotAvailableWhenZero, because
// that row has no kind list. Header 37 in the same table gives Plain, because the address row
// names only the search, Excel and range tables.
CellRule cellRule(int edition, int kind, int headerId)
{
    for (const CellRuleRow& row : cellRuleTable()) {
        if (!row.editions.contains(edition))
            continue;
        if (std::find(row.headerIds.begin(), row.headerIds.end(), headerId) == row.headerIds.end())
            continue;
        if (!row.kinds.empty() && std::find(row.kinds.begin(), row.kinds.end(), kind) == row.kinds.end())
            continue;
        return row.rule;
    }
    return CellRule::Plain;
}

const Rules& rules(int edition)
{
    // One built Rules per edition lasts for the life of the program. The mutex covers both the
    // lookup and the first build. The returned reference stays valid after the lock is released,
    // because entries are never erased or rebuilt. Any int, even one that no row names, gets an
    // entry holding the plain defaults.
    static QMutex mutex;
    static std::map<int, std::unique_ptr<Rules>> built;
    QMutexLocker lock(&mutex);
    std::unique_ptr<Rules>& slot = built[edition];
    if (!slot) {
        slot = std::make_unique<Rules>();
        for (const RulesRow& row : rulesTable()) {
            if (row.editions.contains(edition))
                row.apply(*slot);
        }
    }
    return *slot;
}

QVector<int> copyableColumns()
{
    // The same list for every edition; whether a right click uses it is decided by
    // Rules::copyableCells.
    return { 1, 6, 7, 8, 9, 10, 12 };
}

// The choice is renumbered first, then shifted to its key column. Example: edition 42 with filter
// 4 gives choice 5 and key 5, and with filter 3 gives choice 3 and key 4. Edition 34 with filter 2
// gives key 3, while filter 1 stays 1. Edition 43 with filter 2 gives key 3.
RangeFilter rangeSearchFilter(int edition, int filterColumn)
{
    // The range tables whose columns do not sit where the tool bar's filter
    // entries point: the choices that are renumbered first, then the
    // choices that filter another column.
    static const EditionSet renumbered = { 42 };
    static const EditionSet onePlaceRight = { 34, 53 };
    static const EditionSet choice2InColumn3 = { 43, 44 };
    static const EditionSet choice3InColumn4 = { 42 };
    int f = filterColumn;
    if (renumbered.contains(edition)) {
        if (f == 4)
            f = 5;
        else if (f == 5)
            f = 7;
    }
    // The shifts test the renumbered choice, not the tool bar's. At most one shift applies,
    // checked in this order.
    int k = f;
    if (onePlaceRight.contains(edition) && f > 1)
        k = f + 1;
    else if (choice2InColumn3.contains(edition) && f == 2)
        k = 3;
    else if (choice3InColumn4.contains(edition) && f == 3)
        k = 4;
    return { f, k };
}

} // namespace DeviceTableEditions
