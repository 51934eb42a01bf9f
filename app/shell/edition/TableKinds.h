#pragma once
// The kinds of the program's device tables, one per page that lists devices.
// They live on the lowest floor that names them: the device record keeps one
// check mark and one status cell per kind, and the edition tables
// (DeviceTableEditions) give each kind its columns. What a table of each kind
// shows, its status family and its cells, is the table-kind catalogue in
// search/table/CheckBoxTableModel.cpp: one row per kind, which the build
// checks against this enum.
//
// CheckBoxTableModel derives from TableKinds, so that a page names a kind as
// CheckBoxTableModel::RebootTable.
#include <cstddef>

struct TableKinds {
    // One kind per page. Only kinds 0 and 6 keep https boxes.
    enum TableKind : int {
        SearchTable = 0,
        UpgradeTable = 1,
        DeviceSettingsTable = 2, // batch network settings
        ImportExportTable = 3,
        PasswordTable = 4,
        ExcelTable = 5, // export to workbook
        RangeSearchTable = 6, // IP-range search
        StreamTable = 7,
        OsdTable = 8,
        RecoveryTable = 9,
        InitialiseTable = 10,
        RebootTable = 11,
        ChangeDeviceTable = 12,
        DeveloperTable = 13,
        AutoUpgradeTable = 14,
        VideoFormatTable = 15,
        TableKindEnd, // one past the last kind (the catalogue checks its rows)
    };
    static constexpr int kKindCount = TableKindEnd;

    // Whether `rows` (each with a `kind`) hold one row per kind, in the
    // enum's order: a list indexed by kind then has no hole and no row too
    // many.
    template <class Row, std::size_t N> static constexpr bool oneRowPerKind(const Row (&rows)[N])
    {
        if (int(N) != kKindCount)
            return false;
        for (int i = 0; i < int(N); ++i) {
            if (rows[i].kind != i)
                return false;
        }
        return true;
    }
};
