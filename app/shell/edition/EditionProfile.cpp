/*
 * Builds one profile per edition: the profile's defaults, overwritten by every matching rule in
 * table order, plus the language files of the first language row that names the edition. Each rule
 * pairs an edition set with a function that sets only the fields it names, so several rules
 * together make up one edition. of() builds a profile on its first request for an edition and
 * keeps it for the life of the program, guarded by a mutex, so every later call returns the same
 * object. Nothing here reads another profile or any outside state, so a profile depends only on
 * its edition number.
 */
#include "shell/edition/EditionProfile.h"

#include "shell/edition/EditionSet.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>
#include <vector>

namespace
{

using P = EditionProfile;
using Layout = EditionProfile::About::Layout;

// One rule: what the editions of the set have that the defaults lack. Rules
// apply in table order; a later rule wins over an earlier one.
struct Rule {
    // Editions the rule applies to. Nested pairs are handed to EditionSet as written.
    EditionSet editions;
    // Receives a profile that already holds the defaults and the values of every earlier matching
    // rule.
    void (*apply)(P&);
};

const std::vector<Rule>& rules()
{
    // Order matters only where two matching rules set the same field; the last one wins. Most
    // fields here are set by several rules with disjoint sets, one rule per value, as
    // searchDeviceType and loginDeviceClass are.
    static const std::vector<Rule> table = {
        // --- Settings ---
        { { 6, 11, 15, 29, 50 }, [](P& p) { p.initialProtocol = 1; } },
        { { 20, 22 },
            [](P& p) {
                // Editions 20 and 22 offer only protocol 1, so this rule also starts them on it.
                // The first rule covers editions that keep the default protocol list but start on
                // 1.
                p.protocols = { 1 };
                p.initialProtocol = 1;
            } },
        { { 47 }, [](P& p) { p.protocols = { 0 }; } },
        { { 42 }, [](P& p) { p.searchProtocolFromConfig = true; } },
        { { 65 }, [](P& p) { p.storesPassword = true; } },
        { { 4 }, [](P& p) { p.defaultPassword = QStringLiteral("40718263"); } },
        { { 8 }, [](P& p) { p.defaultPassword = QStringLiteral("508214"); } },
        { { 40 }, [](P& p) { p.defaultPassword = QStringLiteral("9065132k"); } },
        { { 33 }, [](P& p) { p.altPassword = QStringLiteral("9471"); } },
        { { 47 }, [](P& p) { p.autoRefresh = true; } },
        { { 57 }, [](P& p) { p.ownFonts = true; } },

        // --- Brand (the makers of the company blocks below) ---
        { { 10 },
            [](P& p) {
                // Only editions 10 and 16 set a brand. Each of them also gets its own company
                // block and the StandardWithCompany layout from separate About-window rules, so a
                // change to one edition's details may need all three rules.
                p.brand.productName = QStringLiteral("Northbay Device Config");
                p.brand.webAddress = QStringLiteral("https://northbay.example");
            } },
        { { 16 },
            [](P& p) {
                p.brand.productName = QStringLiteral("Kestrel Device Config");
                p.brand.webAddress = QStringLiteral("https://www.kestrel-security.example");
            } },

        // --- Main window ---
        { { 2 }, [](P& p) { p.mainWindow.titleBarHeight = 150; } },
        { { 57 }, [](P& p) { p.mainWindow.sideMargin = 28; } },
        // Not edition 20: it opens maximised as its twin 42 does (its title
        // bar starts with the restore button); restored it would open at its
        // smallest, where its Japanese search table cuts its titles.
        { { 40 }, [](P& p) { p.mainWindow.maximizeWhileBuilding = true; } },

        // --- Title bar ---
        { { 2 }, [](P& p) { p.titleBar.topLogo = true; } },
        { { 3, 17, 20, 27, 33, 34, 35, { 37, 39 }, 42, 53 }, [](P& p) { p.titleBar.secondLogo = true; } },
        { { 20, 42 },
            [](P& p) {
                // Editions 20 and 42 trade the logo for a button bar. Later rules also give both
                // of them restoreAndMaximize, no stretch after the logo and a 150-pixel minimum
                // dialog-title width, so their title bar comes from several rules together.
                p.titleBar.logo = false;
                p.titleBar.buttonBar = true;
                p.titleBar.thirdLanguageFont = QStringLiteral("Meiryo");
            } },
        { { 20, 34, 42, 53 }, [](P& p) { p.titleBar.restoreAndMaximize = true; } },
        { { 51 }, [](P& p) { p.titleBar.languageEntry = false; } },
        { { 42 }, [](P& p) { p.titleBar.searchProtocolMenu = true; } },
        { { 34 }, [](P& p) { p.titleBar.protocolEntryOffSearchPage = true; } },
        { { 20, 35, 42 }, [](P& p) { p.titleBar.stretchAfterLogo = false; } },
        { { 34, 53 }, [](P& p) { p.titleBar.wideStretch = 50; } },
        { { 37, 38, 39 }, [](P& p) { p.titleBar.centredSecondLogo = true; } },
        { { 33 }, [](P& p) { p.titleBar.stretchBeforeButtons = false; } },
        { { 65 }, [](P& p) { p.titleBar.subLogoForFirstLanguage = true; } },
        { { 16 }, [](P& p) { p.titleBar.dialogTitleMinimumWidth = 120; } },
        { { 0, 20, 30, 40, 42, { 61, 66 } }, [](P& p) { p.titleBar.dialogTitleMinimumWidth = 150; } },
        { { 57, 60 }, [](P& p) { p.titleBar.dialogTitleMinimumWidth = 240; } },

        // --- Dialogs and message boxes ---
        { { 15, 23, 40, 43, 44, 46 }, [](P& p) { p.dialogs.titleText = QStringLiteral("black"); } },
        { { 58 }, [](P& p) { p.dialogs.titleText = QStringLiteral("red"); } },
        { { 54 }, [](P& p) { p.dialogs.darkBody = true; } },
        { { 27 }, [](P& p) { p.dialogs.messageLeftAligned = true; } },
        { { 60 }, [](P& p) { p.dialogs.messageLinks = true; } },
        { { 46 }, [](P& p) { p.dialogs.messageButtonName = QStringLiteral("MessageButton"); } },
        { { 8 }, [](P& p) { p.dialogs.whiteMessageButtons = true; } },
        { { 54 }, [](P& p) { p.dialogs.deviceDialogEditName = QStringLiteral("FilterEdit"); } },

        // --- About window ---
        { { 0, 47, { 61, 66 } }, [](P& p) { p.about.layout = Layout::VersionOnly; } },
        { { 43, 44 }, [](P& p) { p.about.layout = Layout::NameAndVersion; } },
        { { 57 }, [](P& p) { p.about.layout = Layout::VersionAndWeb; } },
        { { 60 }, [](P& p) { p.about.layout = Layout::RichWithLink; } },
        { { 10, 16, 27 }, [](P& p) { p.about.layout = Layout::StandardWithCompany; } },
        { { 10 },
            [](P& p) {
                // Two lines separated by a newline. The layout that shows the block is set by the
                // StandardWithCompany rule above, which names 10, 16 and 27 alike.
                p.about.companyBlock = QStringLiteral("Northbay Vision Systems\nsupport@northbay.example");
            } },
        { { 16 },
            [](P& p) {
                // Same shape as the block above: a name line, then a contact line.
                p.about.companyBlock
                    = QStringLiteral("Kestrel Security Co., Ltd.\nwww.kestrel-security.example");
            } },
        { { 27 },
            [](P& p) {
                // Edition 27 also takes left-aligned messages from the dialog rules.
                p.about.companyBlock = QStringLiteral("Alder & Finch Surveillance\nalder-finch.example");
            } },
        { { 32 }, [](P& p) { p.about.version = QStringLiteral("1.0.0.00"); } },
        { { 16 }, [](P& p) { p.about.titleText = 126; } },
        { { 57 }, [](P& p) { p.about.titleText = 295; } },
        { { 54 }, [](P& p) { p.about.border = QStringLiteral("light"); } },
        { { 58 }, [](P& p) { p.about.border = QStringLiteral("orange"); } },

        // --- Devices and searches ---
        { { 24 }, [](P& p) { p.devices.searchDeviceType = 1; } },
        { { 8 }, [](P& p) { p.devices.searchDeviceType = 2; } },
        { { 9, 21 }, [](P& p) { p.devices.searchDeviceType = 4; } },
        { { 11 }, [](P& p) { p.devices.searchDeviceType = 6; } },
        { { 20, 42 }, [](P& p) { p.devices.searchDeviceType = 7; } },
        { { 28 }, [](P& p) { p.devices.searchDeviceType = 8; } },
        { { 43, 44 }, [](P& p) { p.devices.searchDeviceType = 11; } },
        { { 53 }, [](P& p) { p.devices.searchDeviceType = 15; } },
        { { 56 }, [](P& p) { p.devices.searchDeviceType = 16; } },
        { { 28 }, [](P& p) { p.devices.multicastManufacturers = QStringList { QStringLiteral("ALD") }; } },
        { { 43, 44 },
            [](P& p) {
                // The same three codes are set again for upgradeSearchManufacturers by a separate
                // rule, so changing one list leaves the other as it is.
                p.devices.multicastManufacturers
                    = QStringList { QStringLiteral("HLX"), QStringLiteral("JVN"), QStringLiteral("KST") };
            } },
        { { 11 }, [](P& p) { p.devices.multicastManufacturers = QStringList { QStringLiteral("CNX") }; } },
        { { 53 }, [](P& p) { p.devices.multicastManufacturers = QStringList { QStringLiteral("DLT") }; } },
        { { 56 }, [](P& p) { p.devices.multicastManufacturers = QStringList { QStringLiteral("EKO") }; } },
        { { 42 },
            [](P& p) {
                // Edition 42 gets a search device type and a post-upgrade device type, but no rule
                // sets its upgradeSearchManufacturers.
                p.devices.multicastManufacturers
                    = QStringList { QStringLiteral("FNX"), QStringLiteral("IRS") };
                // Only this rule sets unfilteredMulticastSearchToo, so edition 42 is the one
                // edition with it on.
                p.devices.unfilteredMulticastSearchToo = true;
            } },
        // The search after an automatic upgrade.
        { { 24 }, [](P& p) { p.devices.upgradeSearchDeviceType = 1; } },
        { { 8 }, [](P& p) { p.devices.upgradeSearchDeviceType = 2; } },
        { { 9, 21 }, [](P& p) { p.devices.upgradeSearchDeviceType = 4; } },
        { { 11 }, [](P& p) { p.devices.upgradeSearchDeviceType = 6; } },
        { { 20, 42 }, [](P& p) { p.devices.upgradeSearchDeviceType = 7; } },
        { { 28 }, [](P& p) { p.devices.upgradeSearchDeviceType = 8; } },
        { { 43, 44 }, [](P& p) { p.devices.upgradeSearchDeviceType = 11; } },
        { { 53 }, [](P& p) { p.devices.upgradeSearchDeviceType = 15; } },
        { { 11 },
            [](P& p) { p.devices.upgradeSearchManufacturers = QStringList { QStringLiteral("CNX") }; } },
        { { 28 },
            [](P& p) { p.devices.upgradeSearchManufacturers = QStringList { QStringLiteral("ALD") }; } },
        { { 43, 44 },
            [](P& p) {
                // Edition 56 has a search device type and a multicast list above but no
                // post-upgrade rule. Its search after an automatic upgrade therefore keeps the
                // defaults for both fields.
                p.devices.upgradeSearchManufacturers
                    = QStringList { QStringLiteral("HLX"), QStringLiteral("JVN"), QStringLiteral("KST") };
            } },
        { { 53 },
            [](P& p) { p.devices.upgradeSearchManufacturers = QStringList { QStringLiteral("DLT") }; } },
        { { 43, 44 },
            [](P& p) {
                // Every rule in this table that names 43 also names 44, and neither edition has a
                // language row. The two therefore build the same profile apart from the edition
                // field.
                p.devices.webInterfaceOnly = true;
                p.devices.analogChannelCount = true;
            } },
        { { 11, 34 }, [](P& p) { p.devices.webInterfaceForMulticastFinds = true; } },
        { { 50 }, [](P& p) { p.devices.dnsAlwaysEditable = true; } },
        { { 40 }, [](P& p) { p.devices.latin1DeviceTexts = true; } },
        { { 0, 28, 29, 40, 60, 61, 62, 63, 64, 65, 66, 67 },
            [](P& p) { p.devices.nameAndTypeOverWeb = true; } },
        { { 43, 44 }, [](P& p) { p.devices.checksAccountRules = true; } },
        { { 59 }, [](P& p) { p.devices.configTransferByEncPassword = true; } },
        { { 40, 43, 44 }, [](P& p) { p.devices.resetRangeOverWeb = true; } },
        { { 24 }, [](P& p) { p.devices.loginDeviceClass = 1; } },
        { { 8 }, [](P& p) { p.devices.loginDeviceClass = 2; } },
        { { 9, 21 }, [](P& p) { p.devices.loginDeviceClass = 4; } },
        { { 25 }, [](P& p) { p.devices.loginDeviceClass = 5; } },
        { { 11 }, [](P& p) { p.devices.loginDeviceClass = 6; } },
        { { 20, 42 }, [](P& p) { p.devices.loginDeviceClass = 7; } },
        { { 28 }, [](P& p) { p.devices.loginDeviceClass = 8; } },
        { { 53 }, [](P& p) { p.devices.loginDeviceClass = 15; } },
        // Placeholders of ours for the editions' own codes.
        { { 43, 44 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_nc"); } },
        { { 8 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_kp"); } },
        { { 11 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_lx"); } },
        { { 28 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_sg"); } },
        { { 42 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_hm"); } },
        { { 53 }, [](P& p) { p.devices.loginOemType = QStringLiteral("dorvex_ez"); } },
        { { 42, 43, 44 }, [](P& p) { p.devices.rangeSearchThroughWrapper = true; } },
        // Placeholders of ours too; the same words as the editions' logins.
        { { 43, 44 }, [](P& p) { p.devices.rangeSearchOemType = QStringLiteral("dorvex_nc"); } },
        { { 8 }, [](P& p) { p.devices.rangeSearchOemType = QStringLiteral("dorvex_kp"); } },
        { { 42 }, [](P& p) { p.devices.rangeSearchOemType = QStringLiteral("dorvex_hm"); } },
        { { 53 }, [](P& p) { p.devices.rangeSearchOemType = QStringLiteral("dorvex_ez"); } },

        // --- The single-device dialog's restore-defaults page ---
        { { 43, 44, 45 }, [](P& p) { p.resetPage.webTexts = true; } },
        { { 12 }, [](P& p) { p.resetPage.eventForWebDevices = true; } },
        { { 38, 45 }, [](P& p) { p.resetPage.eventAlways = true; } },
        { { 38 }, [](P& p) { p.resetPage.ai = EditionProfile::ResetPage::Ai::Always; } },
        { { 45 }, [](P& p) { p.resetPage.ai = EditionProfile::ResetPage::Ai::Never; } },
        { { 34, 53 }, [](P& p) { p.resetPage.selectAll = true; } },

        // --- The login page ---
        { { 0, 8, 28, 30, { 37, 40 }, 45, { 60, 62 }, 67 },
            [](P& p) { p.loginPage.refusesLoginWhilePasswordPending = true; } },
        { { 0, 28, 30, { 37, 40 }, 45, { 60, 67 } }, [](P& p) { p.loginPage.asksFirstPasswordFlag = true; } },
        { { 31 }, [](P& p) { p.loginPage.hidesPort = true; } },
        { { 40 },
            [](P& p) {
                // A fixed English label taken from no language file, so it reads the same in every
                // language edition 40 is given.
                p.loginPage.userLabel = QStringLiteral("User Name");
                p.loginPage.boldLabels = true;
            } },
        { { 54 },
            [](P& p) {
                // Edition 54 gives the same object name to its login edit, its device-dialog edit
                // and its tool-bar edit, through three separate rules.
                p.loginPage.labelVariant = QStringLiteral("light");
                p.loginPage.editName = QStringLiteral("FilterEdit");
            } },
        { { 57 }, [](P& p) { p.loginPage.labelVariant = QStringLiteral("black"); } },
        { { 58 }, [](P& p) { p.loginPage.labelVariant = QStringLiteral("red"); } },
        { { 59 }, [](P& p) { p.loginPage.labelVariant = QStringLiteral("orange"); } },

        // --- Tool bar ---
        { { 54 },
            [](P& p) {
                // Edition 54 sets all three tool-bar names. Edition 10, below, sets only the edit
                // and combo names.
                p.toolBar.filterLabelName = QStringLiteral("FilterLable");
                p.toolBar.filterEditName = QStringLiteral("FilterEdit");
                p.toolBar.filterComboName = QStringLiteral("FilterCombo");
            } },
        { { 10 },
            [](P& p) {
                // filterLabelName is not set for edition 10, so it keeps the default.
                p.toolBar.filterEditName = QStringLiteral("ToolBarEdit");
                p.toolBar.filterComboName = QStringLiteral("ToolBarCombox");
            } },
    };
    return table;
}

// The language files of the editions that offer more than English. Edition
// files are language files made for one or a few editions; the English,
// Korean and Japanese files of editions 20, 37, 38, 39 and 42 are shared.
struct LanguageRow {
    // Editions that share one list of files.
    EditionSet editions;
    // File names in the order given in the table.
    QStringList files;
};

// Each name goes through QLatin1String, so names must be Latin-1. The list keeps the order of the
// arguments.
QStringList files(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QLatin1String(n);
    return out;
}

// build takes the first row that names an edition and stops, so any later row naming it is
// ignored. Editions in no row keep the profile's default list.
const std::vector<LanguageRow>& languageTable()
{
    // Editions 20, 37, 38 and 39 share one row. Edition 42 has its own row, with two of those
    // files in a different order.
    static const std::vector<LanguageRow> table = {
        { { 0, 47, 49, 59 }, files({ "ENU.xml", "CHS.xml" }) },
        { { 1 }, files({ "CHT.xml" }) },
        { { 2 }, files({ "GER.xml" }) },
        { { 4 }, files({ "RUS_04.xml", "ENU.xml" }) },
        { { 5 }, files({ "RUS_05.xml", "ENU.xml" }) },
        { { 6 }, files({ "RUS_06.xml", "ENU.xml" }) },
        { { 11 }, files({ "RUS_11.xml", "ENU.xml" }) },
        { { 29 }, files({ "RUS_29.xml", "ENU.xml" }) },
        { { 56 }, files({ "RUS_56.xml", "ENU.xml" }) },
        { { 7 }, files({ "ENU_07.xml" }) },
        { { 8 }, files({ "ENU_08.xml" }) },
        { { 10 }, files({ "ENU_10.xml" }) },
        { { 12 }, files({ "ENU_12.xml" }) },
        { { 14 }, files({ "ENU_14.xml" }) },
        { { 16 }, files({ "ENU_16.xml" }) },
        { { 17 }, files({ "ENU_17.xml" }) },
        { { 57 }, files({ "ENU_57.xml" }) },
        { { 60 }, files({ "ENU_60.xml" }) },
        { { 13, 22, 36 }, files({ "CHS.xml", "ENU.xml" }) },
        { { 15 }, files({ "RUS_15.xml" }) },
        { { 32 }, files({ "RUS_32.xml" }) },
        { { 18 }, files({ "KOR_18.xml", "ENU.xml" }) },
        { { 19 }, files({ "KOR_19.xml" }) },
        { { 20, 37, 38, 39 }, files({ "ENU_20.xml", "KOR_20.xml", "JAPAN_20.xml" }) },
        { { 23 }, files({ "TUR_23.xml" }) },
        { { 30 }, files({ "CHS.xml" }) },
        { { 34 }, files({ "ENU_34.xml", "KR_34.xml" }) },
        { { 35 }, files({ "PORT_35.xml", "ENU_35.xml" }) },
        { { 42 }, files({ "KOR_20.xml", "ENU_20.xml" }) },
        { { 45 }, files({ "PORT_45.xml" }) },
        { { 50 }, files({ "ENU_DORVEX.xml", "RUS_DORVEX.xml" }) },
        { { 53 }, files({ "ENU_53.xml", "KR_53.xml", "CHS.xml" }) },
        { { 54 }, files({ "ENU.xml", "FRENCH_54.xml", "ITALIAN_54.xml" }) },
        { { 55 }, files({ "RUS_55.xml", "ENU_55.xml" }) },
        { { 61 }, files({ "GER_61.xml", "ENU.xml" }) },
        { { 62 }, files({ "POLISH.xml" }) },
        { { 63 }, files({ "PERSION_63.xml", "ENU.xml", "CHS.xml" }) },
        { { 64 }, files({ "PERSION_64.xml", "ENU.xml", "CHS.xml" }) },
        { { 65 }, files({ "SWE.xml", "ENU.xml", "CHS.xml" }) },
    };
    return table;
}

// All matching rules apply, then one language row. Example: edition 47 gets protocols {0},
// automatic refresh, the VersionOnly About layout and the files ENU.xml and CHS.xml.
EditionProfile build(int edition)
{
    EditionProfile p;
    p.edition = edition;
    for (const Rule& rule : rules()) {
        if (rule.editions.contains(edition))
            rule.apply(p);
    }
    for (const LanguageRow& row : languageTable()) {
        if (row.editions.contains(edition)) {
            p.languageFiles = row.files;
            break;
        }
    }
    return p;
}

} // namespace

// The first call for an edition builds its profile under the lock, and every later call returns
// the same object. Any int gets an entry; one that no rule or row names gets the defaults with
// only the edition field set. The reference stays valid after the lock is released, because
// entries are never erased or replaced.
const EditionProfile& EditionProfile::of(int edition)
{
    static QMutex mutex;
    static std::map<int, std::unique_ptr<EditionProfile>> built;
    QMutexLocker lock(&mutex);
    std::unique_ptr<EditionProfile>& slot = built[edition];
    if (!slot)
        slot = std::make_unique<EditionProfile>(build(edition));
    return *slot;
}
