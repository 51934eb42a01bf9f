/*
 * Answers per-edition questions about single pages: which protocol filters, HTTPS port and upgrade
 * actions apply (Rules), where a tool-bar or export filter choice lands among a table's columns,
 * and how each page's table and widgets look (PageLooks). Each answer comes from tables of rows,
 * each row pairing an EditionSet with a function that sets fields. Every row whose set holds the
 * edition applies, in table order, so later rows add to or overwrite earlier ones. Rules and looks
 * are built on first request per edition (looks also per page) and cached in static maps behind a
 * mutex, so the returned references last for the process's life and may be asked for from any
 * thread.
 */
#include "shell/edition/PageEditions.h"

#include "shell/edition/EditionSet.h"

#include <QMutex>
#include <QMutexLocker>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace PageEditions
{

namespace
{

// One row of the rules table: apply runs on a Rules only for editions in editions.
struct Rule {
    EditionSet editions;
    void (*apply)(Rules&);
};

const std::vector<Rule>& ruleTable()
{
    static const std::vector<Rule> table = {
        { { 34 },
            [](Rules& r) {
                r.protocolFilter = true;
                r.wideProtocolFilter = true;
            } },
        { { 11 }, [](Rules& r) { r.wideProtocolFilter = true; } },
        { { 20, 42 }, [](Rules& r) { r.httpsOn443 = true; } },
        { { 0 }, [](Rules& r) { r.elevatedWebPage = true; } },
        { { 0, { 61, 67 } }, [](Rules& r) { r.autoUpgradeElevatedWebPage = true; } },
        // The network and product settings page.
        { { 22 }, [](Rules& r) { r.deviceInfoTimeFace = true; } },
        { { 8 },
            [](Rules& r) {
                r.mainBoardPrefixes = QStringList { QStringLiteral("TOQ-DM-"), QStringLiteral("TOQ-CM-") };
                r.mainBoardNameText = 106;
            } },
        // The change-device page and the device-list workbook.
        { { 40, 42 }, [](Rules& r) { r.changeDeviceOverVlnet = true; } },
        { { 43, 44 }, [](Rules& r) { r.workbookPortNeedsWeb = true; } },
        // The upgrade page's secondary actions.
        { { 13 }, [](Rules& r) { r.upgradeVersionQuery = true; } },
        { { 36 }, [](Rules& r) { r.upgradeRestoreDefaults = true; } },
    };
    return table;
}

// Starts from Rules' defaults and applies every matching row in order, so an edition in no row
// keeps the defaults; edition 42, for example, matches { 20, 42 } and { 40, 42 } and gets
// httpsOn443 and changeDeviceOverVlnet.
Rules build(int edition)
{
    Rules r;
    for (const Rule& rule : ruleTable()) {
        if (rule.editions.contains(edition))
            rule.apply(r);
    }
    return r;
}

// Where the tool bar's filter choice lands in the tables of the editions
// whose columns differ from the tool bar's entries.
struct ColumnMove {
    // The first row whose set holds the edition and whose choice condition matches decides the
    // column in filterColumn.
    EditionSet editions;
    int fromChoice; // this choice...
    bool andAbove; // ...(and every later one)
    int shift; // ...moves this many columns right
};
// Traced: edition 34, choice 5 gives 6 (andAbove); edition 43, choice 3 stays 3 (only choice 2
// moves); edition 42, choice 3 gives 4.
const ColumnMove kColumnMoves[] = {
    { { 34, 53 }, 2, true, 1 },
    { { 43, 44 }, 2, false, 1 },
    { { 42 }, 3, false, 1 },
};

// The export page's table has its own columns in edition 33.
struct ChoiceMove {
    EditionSet editions;
    int choice;
    int column;
};
// Edition 33 maps choice 3 to 4, 4 to 5 and 5 to 7; every other choice, and every other edition,
// keeps its number.
const ChoiceMove kExportChoiceMoves[] = {
    { { 33 }, 3, 4 },
    { { 33 }, 4, 5 },
    { { 33 }, 5, 7 },
};

} // namespace

// The map is keyed by edition, and any int gets its own entry; unknown numbers get default Rules.
// The unique_ptr keeps each Rules at one address while the map grows, which is what makes the
// returned reference last.
const Rules& rules(int edition)
{
    static QMutex mutex;
    static std::map<int, std::unique_ptr<Rules>> built;
    QMutexLocker lock(&mutex);
    // operator[] inserts an empty slot on the first request for this edition.
    std::unique_ptr<Rules>& slot = built[edition];
    // Built while the lock is held, so two threads never build the same edition twice. build must
    // not call rules(), because the mutex is not recursive.
    if (!slot)
        slot = std::make_unique<Rules>(build(edition));
    return *slot;
}

bool filtersByProtocol(int edition, ProtocolFilter filter)
{
    // None never filters; Narrow and Wide read the edition's two flags. Edition 34 has both,
    // edition 11 only the wide one.
    switch (filter) {
    case ProtocolFilter::None:
        return false;
    case ProtocolFilter::Narrow:
        return rules(edition).protocolFilter;
    case ProtocolFilter::Wide:
        return rules(edition).wideProtocolFilter;
    }
    // Reached only if filter holds a value outside the three enumerators.
    return false;
}

int filterColumn(int edition, int choice)
{
    for (const ColumnMove& m : kColumnMoves) {
        if (m.editions.contains(edition) && (choice == m.fromChoice || (m.andAbove && choice > m.fromChoice)))
            return choice + m.shift;
    }
    return choice;
}

int exportFilterColumn(int edition, int choice)
{
    for (const ChoiceMove& m : kExportChoiceMoves) {
        if (m.editions.contains(edition) && choice == m.choice)
            return m.column;
    }
    return choice;
}

// ---- The looks of single pages ------------------------------------------------

namespace
{

// One row of a page's looks table: apply runs on a PageLooks only for editions in editions.
struct LooksRule {
    EditionSet editions;
    void (*apply)(PageLooks&);
};

// The label colours the dark, white, red and orange editions give a page.
const std::vector<LooksRule>& labelColourRows()
{
    // These rows run before every page's own rows (buildLooks), so each page of editions 54, 57,
    // 58 and 59 gets its label variant.
    static const std::vector<LooksRule> table = {
        { { 54 }, [](PageLooks& l) { l.labelVariant = QStringLiteral("light"); } },
        { { 57 }, [](PageLooks& l) { l.labelVariant = QStringLiteral("black"); } },
        { { 58 }, [](PageLooks& l) { l.labelVariant = QStringLiteral("red"); } },
        { { 59 }, [](PageLooks& l) { l.labelVariant = QStringLiteral("orange"); } },
    };
    return table;
}

const std::vector<LooksRule>& osdRows()
{
    static const std::vector<LooksRule> table = {
        { { 54 },
            [](PageLooks& l) {
                l.groupBoxName = QStringLiteral("GroupInfo");
                l.editName = QStringLiteral("FilterEdit");
            } },
        // The dark edition's group titles keep the style sheet's colour.
        { { 57, 58, 59 }, [](PageLooks& l) { l.groupTitles = true; } },
        { { 57 },
            [](PageLooks& l) {
                l.accentDateSlider = true;
                // Assigns rather than appends, so any hidden columns set before this row are
                // replaced.
                l.hiddenColumns = { 2 };
            } },
    };
    return table;
}

const std::vector<LooksRule>& rebootRows()
{
    static const std::vector<LooksRule> table = {
        { { 54 }, [](PageLooks& l) { l.editName = QStringLiteral("FilterEdit"); } },
        { { 57 }, [](PageLooks& l) { l.hiddenColumns = { 2 }; } },
        { { 34, 53 },
            [](PageLooks& l) {
                // Appends to the common widths that rebootLooks starts from, so column 2 then has
                // two entries: the common 100 and this 540.
                l.columnWidths += { { 2, 540 }, { 11, 80 } };
            } },
        { { 60 },
            [](PageLooks& l) {
                l.columnWidths += { { 5, 220 } };
            } },
    };
    return table;
}

const std::vector<LooksRule>& passwordRows()
{
    static const std::vector<LooksRule> table = {
        { { 57 }, [](PageLooks& l) { l.hiddenColumns = { 2 }; } },
        { { 45 },
            [](PageLooks& l) {
                l.columnWidths += { { 4, 165 } };
            } },
        { { 34, 53 },
            [](PageLooks& l) {
                l.columnWidths += { { 2, 540 }, { 11, 80 } };
            } },
        { { 60 },
            [](PageLooks& l) {
                l.columnWidths += { { 5, 220 } };
            } },
        { { 54 }, [](PageLooks& l) { l.editName = QStringLiteral("FilterEdit"); } },
    };
    return table;
}

const std::vector<LooksRule>& importExportRows()
{
    static const std::vector<LooksRule> table = {
        { { 54 },
            [](PageLooks& l) {
                l.comboName = QStringLiteral("FilterCombo");
                l.editName = QStringLiteral("FilterEdit");
            } },
        { { 57 }, [](PageLooks& l) { l.hiddenColumns = { 2 }; } },
    };
    return table;
}

const std::vector<LooksRule>& streamRows()
{
    static const std::vector<LooksRule> table = {
        { { 54 },
            [](PageLooks& l) {
                l.comboName = QStringLiteral("FilterCombo");
                l.editName = QStringLiteral("FilterEdit");
            } },
    };
    return table;
}

// The upgrade page's table: the editions with columns of their own first;
// every other edition but 13 (which shows the version columns) hides the
// queried version and the match result (7, 8).
const std::vector<LooksRule>& upgradeRows()
{
    static const std::vector<LooksRule> table = {
        { { 57 }, [](PageLooks& l) { l.hiddenColumns += 2; } },
        { { 45 },
            [](PageLooks& l) {
                l.columnWidths += { { 4, 165 } };
            } },
        { { 40 },
            [](PageLooks& l) {
                l.columnWidths += { { 3, 135 } };
            } },
        { { 20, 42 },
            [](PageLooks& l) {
                l.columnWidths += { { 6, 150 } };
                l.hiddenColumns += { 8, 9 };
            } },
        { { 43, 44 },
            [](PageLooks& l) {
                l.columnWidths += { { 6, 250 } };
                l.hiddenColumns += { 8, 9 };
            } },
        // Edition 13 shows the version columns after the status: without a
        // width of its own the status (and its countdown) would be cut.
        { { 13 },
            [](PageLooks& l) {
                l.columnWidths += { { 6, 300 } };
            } },
        { { { 0, 12 }, { 14, 19 }, { 21, 41 }, { 45, std::numeric_limits<int>::max() } },
            [](PageLooks& l) {
                l.hiddenColumns += { 7, 8 };
            } },
        { { 34, 53 },
            [](PageLooks& l) {
                l.columnWidths += { { 2, 500 }, { 6, 300 } };
            } },
        { { 60 },
            [](PageLooks& l) {
                l.columnWidths += { { 5, 220 } };
            } },
        { { 54 }, [](PageLooks& l) { l.editName = QStringLiteral("FilterEdit"); } },
    };
    return table;
}

const std::vector<LooksRule>& autoUpgradeRows()
{
    static const std::vector<LooksRule> table = {
        { { 33 },
            [](PageLooks& l) {
                l.columnWidths += { { 4, 240 }, { 5, 160 } };
            } },
    };
    return table;
}

// Only these editions offer the mobile stream (offersMobileStream).
const EditionSet kMobileStream = { 43, 44, 56 };

// looks arrives by value as the page's starting point (its common widths), and the label-colour
// rows run before the page's own rows.
PageLooks buildLooks(int edition, const std::vector<LooksRule>& own, PageLooks looks)
{
    for (const std::vector<LooksRule>* table : { &labelColourRows(), &own }) {
        for (const LooksRule& rule : *table) {
            if (rule.editions.contains(edition))
                rule.apply(looks);
        }
    }
    return looks;
}

// Built once per page and edition; the page is told apart by its builder.
using LooksBuilder = PageLooks (*)(int);
// The key pairs the builder's address with the edition, so each page has its own entry. The
// builder runs under the lock and must not call cachedLooks again, because the mutex is not
// recursive.
const PageLooks& cachedLooks(LooksBuilder build, int edition)
{
    static QMutex mutex;
    static std::map<std::pair<LooksBuilder, int>, std::unique_ptr<PageLooks>> built;
    QMutexLocker lock(&mutex);
    std::unique_ptr<PageLooks>& slot = built[{ build, edition }];
    if (!slot)
        slot = std::make_unique<PageLooks>(build(edition));
    return *slot;
}

} // namespace

const PageLooks& osdLooks(int edition)
{
    // The lambda captures nothing, so it converts to a LooksBuilder, and its address stays the
    // same on each call, which keeps the cache key stable.
    return cachedLooks([](int e) { return buildLooks(e, osdRows(), PageLooks()); }, edition);
}

const PageLooks& rebootLooks(int edition)
{
    return cachedLooks(
        [](int e) {
            PageLooks common;
            // Pairs of column and width that every edition starts with before its rows append
            // more.
            common.columnWidths = { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 }, { 6, 120 } };
            return buildLooks(e, rebootRows(), common);
        },
        edition);
}

const PageLooks& passwordLooks(int edition)
{
    return cachedLooks(
        [](int e) {
            PageLooks common;
            common.columnWidths = { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 } };
            return buildLooks(e, passwordRows(), common);
        },
        edition);
}

const PageLooks& importExportLooks(int edition)
{
    return cachedLooks([](int e) { return buildLooks(e, importExportRows(), PageLooks()); }, edition);
}

const PageLooks& streamLooks(int edition)
{
    return cachedLooks([](int e) { return buildLooks(e, streamRows(), PageLooks()); }, edition);
}

const PageLooks& upgradeLooks(int edition)
{
    return cachedLooks(
        [](int e) {
            PageLooks common;
            common.columnWidths = { { 0, 80 }, { 2, 100 }, { 3, 135 }, { 4, 135 }, { 5, 150 } };
            return buildLooks(e, upgradeRows(), common);
        },
        edition);
}

const PageLooks& autoUpgradeLooks(int edition)
{
    return cachedLooks([](int e) { return buildLooks(e, autoUpgradeRows(), PageLooks()); }, edition);
}

// Not cached: a plain membership test on the fixed set.
bool offersMobileStream(int edition)
{
    return kMobileStream.contains(edition);
}

} // namespace PageEditions
