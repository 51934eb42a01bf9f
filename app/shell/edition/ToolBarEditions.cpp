/*
 * Decides, per edition, which tool-bar buttons start visible, their order, widths, text ids and
 * boldness, the filter combo's entries and the column each entry maps to, and the protocol combo's
 * rule. Each concern is a function-local static table of edition sets, built on first use. In the
 * visibility, flow and protocol tables the first matching row gives the answer. In the column
 * table every matching row is applied in turn.
 */
#include "shell/edition/ToolBarEditions.h"

#include "shell/edition/EditionProfile.h"
#include "shell/edition/EditionSet.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ToolBarEditions
{

namespace
{

using B = ToolBarButton;

// Above this edition, or below 0, initiallyShown reports table-driven buttons as hidden. Search,
// Upgrade and Config are answered before this check.
constexpr int kLastKnownEdition = 67;

// --- Initial visibility ---------------------------------------------------

struct ShownRow {
    // initiallyShown takes the first row with this button, so a second row for the same button
    // would never be read.
    B button;
    EditionSet editions;
};

// Developer has an empty set, so it never starts visible. None, Search, Upgrade and Config have no
// rows here.
const std::vector<ShownRow>& shownTable()
{
    // Search, upgrade and configuration are handled in initiallyShown().
    static const std::vector<ShownRow> table = {
        { B::DeviceInfo, { 13, 22, 36 } },
        { B::ImportExport, { 0, { 4, 6 }, 8, 15, 16, 23, 28, 29, 33, 34, 38, 39, 41, { 43, 67 } } },
        { B::Password, { 0, 4, 6, 8, 15, 23, 28, 29, 33, 34, 38, 39, 41, { 43, 67 } } },
        { B::ExportExcel, { 0, 4, 15, 23, 28, 29, 37, 38, 43, 44, 47, 49, { 58, 67 } } },
        { B::ExtranetSearch, { 20, 23, { 42, 44 } } },
        { B::Stream, { 0, 4, 6, 8, 15, 22, 23, 28, 29, 34, 38, 39, 41, { 43, 67 } } },
        { B::OSD, { 0, 4, 6, 8, 15, 23, 28, 29, 34, 38, 39, 41, { 43, 67 } } },
        { B::Recovery, { 0, 4, 6, 8, 15, 23, 28, 29, 33, 34, { 38, 41 }, { 45, 67 } } },
        { B::InitialDevice, { 0, 4, 6, 8, 15, 23, 28, 29, 33, 34, 38, 39, 41, 43, 44, { 46, 67 } } },
        { B::Reboot, { 0, 4, 6, 8, 15, 23, 28, 29, 34, 38, 39, 41, 43, 44, { 46, 67 } } },
        { B::ChangeDevice, { 1, 40, 42 } },
        { B::Developer, {} },
        { B::AutoUpgrade, { 33 } },
        { B::Hover, { 33 } },
        { B::VideoFormat, { 34 } },
    };
    return table;
}

// 39 too: its protocol rule and the main window's search page use the combo,
// so it is there from the start rather than after the first search click.
const EditionSet kProtocolEditions = { 13, 20, 26, 34, { 36, 39 }, 42, 53 };

// --- Flow order -------------------------------------------------------------

struct FlowRow {
    // order lists the buttons left to right as the tool bar places them.
    EditionSet editions;
    QVector<B> order;
};

// The first row that contains the edition wins. An edition with no row gets the three-button
// default from flowOrder.
const std::vector<FlowRow>& flowTable()
{
    static const std::vector<FlowRow> table = {
        // 47 shows its workbook and initial-device buttons in the places the
        // full editions give them.
        { { 0, 4, 28, 29, 47, 49, { 58, 67 } },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::InitialDevice,
                B::ExportExcel, B::ImportExport, B::Password, B::Reboot } },
        { { 1 }, { B::Search, B::Upgrade, B::Config, B::ChangeDevice } },
        { { 5, 16 }, { B::Search, B::Upgrade, B::Config, B::ImportExport } },
        { { 6 },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::InitialDevice,
                B::ImportExport, B::Password, B::Reboot } },
        { { 8, 39, 50, 51, { 55, 57 } },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::InitialDevice,
                B::ImportExport, B::Reboot, B::Password } },
        { { 13, 36 }, { B::Search, B::Upgrade, B::Config, B::DeviceInfo } },
        { { 15, 41, 48 },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::InitialDevice,
                B::ExportExcel, B::ImportExport, B::Password, B::Reboot } },
        // 20 shows the IP-range button, as 42 does.
        { { 20 }, { B::Search, B::Upgrade, B::Config, B::ExtranetSearch } },
        { { 22 }, { B::Search, B::Upgrade, B::Config, B::DeviceInfo, B::Stream } },
        { { 23 },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::ExportExcel,
                B::ImportExport, B::Password, B::InitialDevice, B::Reboot, B::ExtranetSearch } },
        { { 33 },
            { B::Search, B::AutoUpgrade, B::Hover, B::Recovery, B::InitialDevice, B::ImportExport,
                B::Password } },
        { { 34, 53 },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::InitialDevice,
                B::ImportExport, B::Password, B::Reboot, B::VideoFormat } },
        { { 37 }, { B::Search, B::Upgrade, B::Config, B::ExportExcel } },
        { { 38 },
            { B::Search, B::Upgrade, B::Config, B::ExportExcel, B::Stream, B::OSD, B::InitialDevice,
                B::Recovery, B::ImportExport, B::Reboot, B::Password } },
        { { 40 }, { B::Search, B::Upgrade, B::Config, B::Recovery, B::ChangeDevice } },
        { { 42 }, { B::Search, B::Upgrade, B::Config, B::ExtranetSearch, B::ChangeDevice } },
        { { 43, 44 },
            { B::Search, B::Upgrade, B::Config, B::Password, B::ExportExcel, B::ImportExport, B::OSD,
                B::Stream, B::InitialDevice, B::Reboot, B::ExtranetSearch } },
        { { 45 },
            { B::Search, B::Upgrade, B::Config, B::Stream, B::OSD, B::Recovery, B::ImportExport,
                B::Password } },
        { { 46 },
            { B::Search, B::Upgrade, B::Config, B::InitialDevice, B::Stream, B::OSD, B::Recovery,
                B::ImportExport, B::Password, B::Reboot } },
        { { 52, 54 },
            { B::Search, B::Upgrade, B::Config, B::ImportExport, B::Stream, B::OSD, B::Recovery,
                B::InitialDevice, B::Reboot, B::Password } },
    };
    return table;
}

// --- Widths -------------------------------------------------------------------

enum class WidthRow { Fixed120, Narrow, Row23, Row29, Row45, Wide };

// Editions 50 and 56 are tested first because their row depends on the language's text width. The
// other sets are then tried in order, and any edition left over gets Fixed120. For example,
// edition 23 gives Row23.
WidthRow widthRow(int edition, bool wideTexts)
{
    // Editions 50 and 56 offer English and Russian: Russian words need the
    // wide row.
    if (edition == 50 || edition == 56)
        return wideTexts ? WidthRow::Wide : WidthRow::Narrow;
    static const EditionSet narrow = { 0, 4, 8, 15, 33, 34, 38, 39, 41, { 47, 49 }, 51, 53, { 60, 67 } };
    static const EditionSet wide = { 52, 54, 55, 57 };
    if (narrow.contains(edition))
        return WidthRow::Narrow;
    if (wide.contains(edition))
        return WidthRow::Wide;
    if (edition == 23 || edition == 43 || edition == 44)
        return WidthRow::Row23;
    if (edition == 29 || edition == 58 || edition == 59)
        return WidthRow::Row29;
    if (edition == 45 || edition == 46)
        return WidthRow::Row45;
    return WidthRow::Fixed120;
}

// --- Filter columns -------------------------------------------------------------

struct ColumnRow {
    // replace holds (from, to) column pairs. Each row rewrites the running column at most once.
    QVector<B> pages;
    EditionSet editions; // empty: every edition
    QVector<QPair<int, int>> replace;
};

// Rows are applied in order, and each row sees the column the previous rows produced. Take the
// workbook page in edition 43 with combo index 1. The column starts at 2, and the row {2→3, 3→4,
// 4→6} turns it into 3. The break then keeps 3 from being rewritten again to 4 within that row.
const std::vector<ColumnRow>& columnTable()
{
    static const std::vector<ColumnRow> table = {
        { { B::Search }, {}, { { 3, 4 }, { 4, 5 }, { 5, 7 } } },
        { { B::Search }, { 40, 43, 44 }, { { 5, 6 } } },
        { { B::Upgrade }, { 43, 44 }, { { 3, 4 }, { 4, 6 } } },
        { { B::Upgrade }, { 40 }, { { 5, 6 } } },
        { { B::Password, B::ImportExport, B::OSD, B::Reboot }, { 43, 44 }, { { 3, 4 }, { 4, 5 } } },
        { { B::ExportExcel }, { 0, 23, 28, 29, { 58, 67 } }, { { 3, 4 }, { 4, 5 }, { 5, 7 } } },
        { { B::ExportExcel }, { 43, 44 }, { { 2, 3 }, { 3, 4 }, { 4, 6 } } },
        { { B::Stream }, { 43, 44 }, { { 2, 3 }, { 3, 4 } } },
        { { B::InitialDevice }, { 43, 44 }, { { 3, 4 }, { 4, 5 } } },
        { { B::InitialDevice }, { 46 }, { { 2, 3 }, { 3, 4 }, { 4, 5 }, { 5, 6 } } },
        { { B::ExtranetSearch }, { 23 }, { { 3, 4 }, { 4, 5 }, { 5, 7 } } },
        { { B::ExtranetSearch }, { 43, 44 }, { { 3, 4 }, { 4, 6 } } },
        { { B::ChangeDevice }, { 40 }, { { 4, 5 } } },
    };
    return table;
}

// --- Protocol combo -----------------------------------------------------------

struct ProtocolRow {
    // rule is a pair of button lists, taken as it stands by protocolRule.
    EditionSet editions;
    ProtocolRule rule;
};

// The first row that contains the edition wins. Editions with no row get a default-constructed
// rule from protocolRule.
const std::vector<ProtocolRow>& protocolTable()
{
    static const std::vector<ProtocolRow> table = {
        { { 13, 36 },
            { { B::Upgrade, B::Config, B::DeviceInfo },
                { B::ImportExport, B::Password, B::ExportExcel, B::Stream, B::OSD, B::Developer,
                    B::ExtranetSearch } } },
        { { 20, 26 },
            { { B::Upgrade, B::Config },
                { B::DeviceInfo, B::ImportExport, B::Password, B::ExportExcel, B::Stream, B::OSD,
                    B::Developer, B::ExtranetSearch } } },
        { { 34, 53 },
            { { B::Upgrade, B::Config, B::ImportExport, B::Password, B::Stream, B::OSD, B::Recovery,
                  B::Reboot, B::InitialDevice },
                { B::DeviceInfo, B::ExportExcel, B::AutoUpgrade, B::Hover, B::ExtranetSearch } } },
        { { 37 },
            { { B::Upgrade, B::Config, B::ExportExcel },
                { B::DeviceInfo, B::ImportExport, B::Password, B::Stream, B::OSD, B::Developer,
                    B::ExtranetSearch } } },
        { { 38 },
            { { B::Upgrade, B::Config, B::ImportExport, B::Password, B::ExportExcel, B::Stream, B::OSD,
                  B::Recovery, B::Reboot, B::InitialDevice },
                { B::DeviceInfo, B::Developer, B::ExtranetSearch } } },
        { { 39 },
            { { B::Upgrade, B::Config, B::ImportExport, B::Password, B::Stream, B::OSD, B::Recovery,
                  B::Reboot, B::InitialDevice },
                { B::DeviceInfo, B::ExportExcel, B::ExtranetSearch } } },
        { { 42 },
            { { B::Upgrade, B::Config, B::ExtranetSearch },
                { B::DeviceInfo, B::ImportExport, B::Password, B::ExportExcel, B::Stream, B::OSD,
                    B::Developer } } },
    };
    return table;
}

} // namespace

// Casts every integer from 0 to kButtonCount-1 to a button, in the enum's order.
QVector<ToolBarButton> allButtons()
{
    QVector<ToolBarButton> all;
    for (int i = 0; i < kButtonCount; ++i)
        all.append(static_cast<ToolBarButton>(i));
    return all;
}

// Search is always shown. Upgrade and Config are shown in every edition except 33, and None is
// never shown. Every other button needs an edition within range and a table row that contains it,
// and a button without a row counts as hidden.
bool initiallyShown(int edition, ToolBarButton button)
{
    switch (button) {
    case B::Search:
        return true;
    case B::Upgrade:
    case B::Config:
        return edition != 33;
    case B::None:
        return false;
    default:
        break;
    }
    if (edition < 0 || edition > kLastKnownEdition)
        return false;
    for (const ShownRow& row : shownTable()) {
        if (row.button == button)
            return row.editions.contains(edition);
    }
    return false;
}

bool hasProtocolCombo(int edition)
{
    return kProtocolEditions.contains(edition);
}

// Read from the edition's profile rather than from a table here.
bool hasAutoRefresh(int edition)
{
    return EditionProfile::of(edition).autoRefresh;
}

// Config is shown in every edition except 33, so only edition 33 logs in through Hover.
ToolBarButton loginButton(int edition)
{
    return initiallyShown(edition, B::Config) ? B::Config : B::Hover;
}

QVector<ToolBarButton> flowOrder(int edition)
{
    for (const FlowRow& row : flowTable()) {
        if (row.editions.contains(edition))
            return row.order;
    }
    return { B::Search, B::Upgrade, B::Config };
}

// Edition 56 with wide texts uses the Wide row, giving {117,150} for every button. Without wide
// texts it uses Narrow, where Password gets {117,150} and other buttons mostly {85,110}. Hover's
// second value is kNoMaximumWidth. The return after the switch covers a WidthRow value outside the
// enum.
ButtonWidth buttonWidth(int edition, bool wideTexts, ToolBarButton button)
{
    switch (widthRow(edition, wideTexts)) {
    case WidthRow::Fixed120:
        return { 120, 120 };
    case WidthRow::Narrow:
        if (button == B::Password)
            return { 117, 150 };
        if (button == B::VideoFormat)
            return { 101, 110 };
        if (button == B::Hover)
            return { 85, kNoMaximumWidth };
        return { 85, 110 };
    case WidthRow::Row23:
        return { 101, 130 };
    case WidthRow::Row29:
        if (button == B::Password)
            return { 101, 150 };
        return { 85, 140 };
    case WidthRow::Row45:
        return { 108, 160 };
    case WidthRow::Wide:
        return { 117, 150 };
    }
    return { 85, 110 };
}

// Edition 33 has its own text pairs for three buttons. Every other case takes the id at the
// button's index and uses it in both positions, with {-1,-1} for an index out of range. The
// automatic-upgrade and hover buttons reuse the upgrade and configuration ids.
ButtonTexts buttonTexts(int edition, ToolBarButton button)
{
    if (edition == 33) {
        switch (button) {
        case B::Password:
            return { 13, 169 };
        case B::Recovery:
            return { 63, 289 };
        case B::InitialDevice:
            return { 288, 288 };
        default:
            break;
        }
    }
    static constexpr int ids[] = {
        10, // search
        11, // upgrade
        83, // configuration
        95, // device information
        112, // import/export
        169, // password
        168, // workbook export
        159, // IP-range search
        171, // stream
        180, // OSD
        196, // recovery
        199, // initial device
        224, // reboot
        229, // change device
        244, // developer
        11, // automatic upgrade
        83, // hover button
        317, // video format
    };
    // Breaks the build if a button is added without a text id, which would otherwise shift every
    // later button's text.
    static_assert(std::size(ids) == kButtonCount, "one text per ToolBarButton, in the enum's order");
    const int i = static_cast<int>(button);
    if (i < 0 || i >= kButtonCount)
        return { -1, -1 };
    return { ids[i], ids[i] };
}

// These five buttons are exactly edition 40's flow order.
bool boldButton(int edition, ToolBarButton button)
{
    return edition == 40
        && (button == B::Search || button == B::Upgrade || button == B::Config || button == B::Recovery
            || button == B::ChangeDevice);
}

// Index 0 gives Config, 1 gives Stream and 2 gives OSD. Any other index gives None.
ToolBarButton hoverChoice(int choice)
{
    static const ToolBarButton choices[] = { B::Config, B::Stream, B::OSD };
    return choice >= 0 && choice < 3 ? choices[choice] : B::None;
}

// Only protocol index 0 adds the middle entries. Edition 40 under index 0 gives {32,33,260,259},
// and under index 1 gives {32,260,259}. The stream form never offers 33 or 259.
QVector<int> filterEntries(int edition, bool streamForm, int protocolIndex)
{
    const bool normalSearch = protocolIndex == 0;
    if (streamForm) {
        QVector<int> ids { 32 };
        if (normalSearch)
            ids << 34;
        ids << 260;
        return ids;
    }
    QVector<int> ids { 32 };
    if (normalSearch) {
        if (edition != 43 && edition != 44)
            ids << 33;
        if (edition != 40)
            ids << 34;
    }
    ids << 260 << 259;
    return ids;
}

// The column starts at comboIndex+1 and is then passed through every matching row of columnTable.
int filterColumn(int edition, ToolBarButton page, int comboIndex)
{
    int c = comboIndex + 1;
    for (const ColumnRow& row : columnTable()) {
        if (!row.pages.contains(page))
            continue;
        if (!row.editions.isEmpty() && !row.editions.contains(edition))
            continue;
        for (const auto& r : row.replace) {
            if (c == r.first) {
                c = r.second;
                break; // one replacement per row
            }
        }
    }
    return c;
}

ProtocolRule protocolRule(int edition)
{
    for (const ProtocolRow& row : protocolTable()) {
        if (row.editions.contains(edition))
            return row.rule;
    }
    return {};
}

} // namespace ToolBarEditions
