// The edition profile: what chosen editions get, what holds for every
// edition, a style-sheet rule for every look variant the profile names, and
// the batch pages' rows (PageEditions).
#include "QtPrinters.h"
#include "shell/edition/EditionProfile.h"
#include "shell/edition/EditionSet.h"
#include "shell/edition/PageEditions.h"
#include "shell/edition/RecoveryEditions.h"
#include "shell/edition/ToolBarEditions.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace
{

using Layout = EditionProfile::About::Layout;

QString styleSheetSource()
{
    // The `.qss` files are concatenated into one string because the tests below only ask whether a
    // selector's text appears anywhere in the style sheets, not in which file.
    QString all;
    // The style directory is found from the source tree given by `vltest::builtSourceDir()`, so
    // the checks read the sheets in the source tree, not copies.
    const QDir dir(QString::fromUtf8(vltest::builtSourceDir()) + QStringLiteral("/app/resources/style"));
    // Only regular files matching `*.qss` are read, in name order, so the result is the same on
    // every run.
    for (const QString& name : dir.entryList({ QStringLiteral("*.qss") }, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // A file that cannot be opened is skipped without an error; if none opens, the result is
        // empty, which `WhatHoldsForEveryEdition` stops on before its `contains` checks.
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

} // namespace

// An `EditionSet` mixes single editions with ranges whose two ends are both included: with `{ 4, 6
// }`, editions 4, 5 and 6 are in while 3 and 7 are out.
TEST(EditionSet, SinglesAndRanges)
{
    const EditionSet set = { 0, { 4, 6 }, 59 };
    for (int e : { 0, 4, 5, 6, 59 })
        EXPECT_TRUE(set.contains(e)) << e;
    for (int e : { -1, 1, 3, 7, 58, 60 })
        EXPECT_FALSE(set.contains(e)) << e;
    // A default-built set is empty and contains no edition, not even 0.
    EXPECT_TRUE(EditionSet().isEmpty());
    EXPECT_FALSE(EditionSet().contains(0));
}

// Spot checks of chosen editions' fields; an edition not named keeps the values edition 99 shows.
TEST(EditionProfile, ChosenEditions)
{
    // Edition 99 has no rows, so what it gets is the baseline. That is protocols 0 and 1, a
    // 50-pixel title bar, a side margin of 10, the logo without a second one, white dialog titles,
    // `ENU.xml` alone and the standard About layout.
    const EditionProfile& plain = EditionProfile::of(99); // no rows of its own
    EXPECT_EQ(plain.edition, 99);
    EXPECT_EQ(plain.protocols, (QVector<int> { 0, 1 }));
    EXPECT_EQ(plain.mainWindow.titleBarHeight, 50);
    EXPECT_EQ(plain.mainWindow.sideMargin, 10);
    EXPECT_TRUE(plain.titleBar.logo);
    EXPECT_FALSE(plain.titleBar.secondLogo);
    EXPECT_EQ(plain.dialogs.titleText, QStringLiteral("white"));
    EXPECT_EQ(plain.languageFiles, QStringList { "ENU.xml" });
    EXPECT_EQ(plain.about.layout, Layout::Standard);

    // Edition 2 shows the top logo with a 150-pixel title bar; `WhatHoldsForEveryEdition` requires
    // the top logo exactly when the height is above 50.
    const EditionProfile& two = EditionProfile::of(2);
    EXPECT_TRUE(two.titleBar.topLogo);
    EXPECT_EQ(two.mainWindow.titleBarHeight, 150);

    // Edition 20 offers only protocol 1, so its initial protocol must be 1 to keep the
    // every-edition rule that `protocols` contains `initialProtocol`.
    const EditionProfile& twenty = EditionProfile::of(20);
    EXPECT_EQ(twenty.protocols, QVector<int> { 1 });
    EXPECT_EQ(twenty.initialProtocol, 1);
    // A button bar with no logo matches the every-edition rule that the button bar replaces the
    // logo.
    EXPECT_TRUE(twenty.titleBar.buttonBar);
    EXPECT_FALSE(twenty.titleBar.logo);
    EXPECT_TRUE(twenty.titleBar.secondLogo);
    EXPECT_FALSE(twenty.titleBar.stretchAfterLogo);
    EXPECT_FALSE(twenty.mainWindow.maximizeWhileBuilding); // opens maximised, as 42 does
    EXPECT_TRUE(EditionProfile::of(40).mainWindow.maximizeWhileBuilding);
    EXPECT_EQ(twenty.titleBar.thirdLanguageFont, QStringLiteral("Meiryo"));

    const EditionProfile& t33 = EditionProfile::of(33);
    EXPECT_EQ(t33.altPassword, QStringLiteral("9471"));
    EXPECT_FALSE(t33.titleBar.stretchBeforeButtons);
    // The login button comes from `ToolBarEditions`, not from the profile; edition 33 gets `Hover`
    // where edition 0 gets `Config`.
    EXPECT_EQ(ToolBarEditions::loginButton(33), ToolBarButton::Hover);
    EXPECT_EQ(ToolBarEditions::loginButton(0), ToolBarButton::Config);

    const EditionProfile& t34 = EditionProfile::of(34);
    // Edition 34 has restore and maximise without a button bar: the every-edition rule ties them
    // in one direction only.
    EXPECT_TRUE(t34.titleBar.restoreAndMaximize);
    EXPECT_FALSE(t34.titleBar.buttonBar);
    EXPECT_EQ(t34.titleBar.wideStretch, 50);
    EXPECT_TRUE(t34.titleBar.protocolEntryOffSearchPage);

    const EditionProfile& t42 = EditionProfile::of(42);
    EXPECT_TRUE(t42.searchProtocolFromConfig);
    EXPECT_TRUE(t42.titleBar.searchProtocolMenu);

    EXPECT_TRUE(EditionProfile::of(47).autoRefresh);
    EXPECT_EQ(EditionProfile::of(47).protocols, QVector<int> { 0 });
    // Auto-refresh is checked both on the profile and through `ToolBarEditions`, so the two must
    // agree for edition 47 and for edition 0.
    EXPECT_TRUE(ToolBarEditions::hasAutoRefresh(47));
    EXPECT_FALSE(ToolBarEditions::hasAutoRefresh(0));

    const EditionProfile& t54 = EditionProfile::of(54);
    EXPECT_TRUE(t54.dialogs.darkBody);
    EXPECT_EQ(t54.about.border, QStringLiteral("light"));
    // The filter label name is compared as spelled, since the style sheet and widgets look it up
    // by that exact string.
    EXPECT_EQ(t54.toolBar.filterLabelName, QStringLiteral("FilterLable"));

    const EditionProfile& t57 = EditionProfile::of(57);
    EXPECT_TRUE(t57.ownFonts);
    EXPECT_EQ(t57.mainWindow.sideMargin, 28);
    EXPECT_EQ(t57.about.layout, Layout::VersionAndWeb);
    // `about.titleText` is compared to an integer here, while `dialogs.titleText` elsewhere holds
    // a look variant string.
    EXPECT_EQ(t57.about.titleText, 295);
    EXPECT_EQ(t57.titleBar.dialogTitleMinimumWidth, 240);

    const EditionProfile& t65 = EditionProfile::of(65);
    EXPECT_TRUE(t65.storesPassword);
    EXPECT_TRUE(t65.titleBar.subLogoForFirstLanguage);
    // `QStringList` equality compares order too, so edition 65 must list its language files in
    // exactly this order.
    EXPECT_EQ(t65.languageFiles, (QStringList { "SWE.xml", "ENU.xml", "CHS.xml" }));
    EXPECT_EQ(t65.about.layout, Layout::VersionOnly);

    EXPECT_EQ(EditionProfile::of(32).about.version, QStringLiteral("1.0.0.00"));
    EXPECT_EQ(EditionProfile::of(8).defaultPassword, QStringLiteral("508214"));
    EXPECT_TRUE(EditionProfile::of(8).dialogs.whiteMessageButtons);
    EXPECT_EQ(EditionProfile::of(58).dialogs.titleText, QStringLiteral("red"));
}

// Every edition from -1 to 70 is checked for the rules all profiles keep, and the look variants
// the profiles name are collected to check them against the style sheet.
TEST(EditionProfile, WhatHoldsForEveryEdition)
{
    const QString sheet = styleSheetSource();
    // `ASSERT` rather than `EXPECT`: with no style sheet read, every selector check below would
    // fail and hide the real cause.
    ASSERT_FALSE(sheet.isEmpty());
    QSet<QString> titleTexts, borders;
    // The range starts at -1 and goes past the editions named elsewhere, so editions with no rows
    // and out-of-range values must still give a consistent profile.
    for (int e = -1; e <= 70; ++e) {
        SCOPED_TRACE(e);
        const EditionProfile& p = EditionProfile::of(e);
        // Comparing addresses shows that `of()` hands back the same stored object on each call
        // rather than building a new one.
        EXPECT_EQ(&p, &EditionProfile::of(e)); // built once
        EXPECT_EQ(p.edition, e);
        // The initial protocol must be one the edition offers; an edition with a single protocol
        // must start on it.
        EXPECT_TRUE(p.protocols.contains(p.initialProtocol));
        EXPECT_FALSE(p.languageFiles.isEmpty());
        // The button bar replaces the logo and brings restore and maximise.
        if (p.titleBar.buttonBar) {
            EXPECT_FALSE(p.titleBar.logo);
            EXPECT_TRUE(p.titleBar.restoreAndMaximize);
        }
        // The top logo is tied both ways to the title-bar height: edition 2 at 150 has it, edition
        // 99 at 50 does not.
        EXPECT_EQ(p.titleBar.topLogo, p.mainWindow.titleBarHeight > 50);
        // The About company block is non-empty exactly when the layout is `StandardWithCompany`,
        // in both directions.
        EXPECT_EQ(p.about.layout == Layout::StandardWithCompany, !p.about.companyBlock.isEmpty());
        // The `QSet`s drop duplicates, so each variant is looked up in the sheet once however many
        // editions share it.
        titleTexts << p.dialogs.titleText;
        borders << p.about.border;
    }
    // Every look variant the profile names has its rule in the style sheet.
    for (const QString& v : titleTexts)
        EXPECT_TRUE(sheet.contains(QStringLiteral("[titleText=\"%1\"]").arg(v))) << v.toStdString();
    // The empty border is removed before the lookup, so editions without an About border need no
    // rule. Title texts are not filtered, so every title text found, empty included, needs its own
    // `[titleText=...]` rule.
    borders.remove(QString());
    for (const QString& v : borders)
        EXPECT_TRUE(sheet.contains(QStringLiteral("[aboutBorder=\"%1\"]").arg(v))) << v.toStdString();
    // These three boolean property rules must exist in the sheet whatever editions set them.
    for (const char* v : { "[darkBody=\"true\"]", "[whiteText=\"true\"]", "[boldText=\"true\"]" })
        EXPECT_TRUE(sheet.contains(QLatin1String(v))) << v;
}

TEST(EditionProfile, DevicesAndSearches)
{
    struct Case {
        int edition;
        int searchDeviceType;
    };
    // The search device type per edition; editions 39, 1, 25 and 0 search with type 0.
    for (const Case c :
        { Case { 24, 1 }, Case { 8, 2 }, Case { 9, 4 }, Case { 21, 4 }, Case { 11, 6 }, Case { 20, 7 },
            Case { 42, 7 }, Case { 28, 8 }, Case { 43, 11 }, Case { 44, 11 }, Case { 53, 15 },
            Case { 56, 16 }, Case { 39, 0 }, Case { 1, 0 }, Case { 25, 0 }, Case { 0, 0 } }) {
        EXPECT_EQ(EditionProfile::of(c.edition).devices.searchDeviceType, c.searchDeviceType) << c.edition;
    }
    struct Filter {
        int edition;
        int codes;
        bool unfilteredToo;
    };
    // `codes` is how many multicast manufacturer codes the edition filters on; only edition 42
    // also runs an unfiltered multicast search.
    for (const Filter f : { Filter { 28, 1, false }, Filter { 43, 3, false }, Filter { 44, 3, false },
             Filter { 11, 1, false }, Filter { 53, 1, false }, Filter { 56, 1, false },
             Filter { 42, 2, true }, Filter { 0, 0, false }, Filter { 34, 0, false } }) {
        const EditionProfile::Devices& d = EditionProfile::of(f.edition).devices;
        EXPECT_EQ(d.multicastManufacturers.size(), f.codes) << f.edition;
        EXPECT_EQ(d.unfilteredMulticastSearchToo, f.unfilteredToo) << f.edition;
    }
    // Editions 43 and 44 filter on the same manufacturer list, not just lists of the same size.
    EXPECT_EQ(EditionProfile::of(43).devices.multicastManufacturers,
        EditionProfile::of(44).devices.multicastManufacturers);

    // The search after an automatic upgrade has its own filters: edition 42
    // and 56 search every maker by multicast, and 56 every device type over
    // VLNet; elsewhere the makers are the search page's.
    struct Again {
        int edition;
        int deviceType;
        QStringList makers;
    };
    const QStringList none;
    // Each row gives the upgrade search's device type and makers. Edition 56 searches device type
    // 0 here though its ordinary search type is 16.
    for (const Again& a :
        { Again { 8, 2, none }, Again { 9, 4, none }, Again { 21, 4, none }, Again { 11, 6, { "CNX" } },
            Again { 20, 7, none }, Again { 42, 7, none }, Again { 24, 1, none }, Again { 28, 8, { "ALD" } },
            Again { 43, 11, { "HLX", "JVN", "KST" } }, Again { 44, 11, { "HLX", "JVN", "KST" } },
            Again { 53, 15, { "DLT" } }, Again { 56, 0, none }, Again { 1, 0, none }, Again { 25, 0, none },
            Again { 39, 0, none }, Again { 0, 0, none }, Again { 34, 0, none } }) {
        const EditionProfile::Devices& d = EditionProfile::of(a.edition).devices;
        EXPECT_EQ(d.upgradeSearchDeviceType, a.deviceType) << a.edition;
        EXPECT_EQ(d.upgradeSearchManufacturers, a.makers) << a.edition;
        // Whenever the upgrade search names makers, they are the same list as the multicast
        // filter, order included.
        if (!a.makers.isEmpty()) {
            EXPECT_EQ(d.upgradeSearchManufacturers, d.multicastManufacturers) << a.edition;
        }
    }

    // Each device flag must be set for exactly the editions named and clear for every other
    // edition from 0 to 66.
    for (int e = 0; e <= 66; ++e) {
        const EditionProfile::Devices& d = EditionProfile::of(e).devices;
        const bool web = e == 43 || e == 44;
        EXPECT_EQ(d.webInterfaceOnly, web) << e;
        // `analogChannelCount` is compared to a `bool`, which converts to 1 or 0: a count of 1 for
        // editions 43 and 44 and 0 elsewhere.
        EXPECT_EQ(d.analogChannelCount, web) << e;
        EXPECT_EQ(d.webInterfaceForMulticastFinds, e == 11 || e == 34) << e;
        EXPECT_EQ(d.dnsAlwaysEditable, e == 50) << e;
        EXPECT_EQ(d.latin1DeviceTexts, e == 40) << e;
        // The 60 to 67 range names 67, but the loop ends at 66, so edition 67 is not checked here.
        EXPECT_EQ(d.nameAndTypeOverWeb, e == 0 || e == 28 || e == 29 || e == 40 || (e >= 60 && e <= 67)) << e;
        EXPECT_EQ(d.checksAccountRules, e == 43 || e == 44) << e;
        EXPECT_EQ(d.resetRangeOverWeb, e == 40 || e == 43 || e == 44) << e;
    }

    struct Login {
        int edition;
        int deviceClass;
        const char* oemType;
    };
    // Login class and OEM type per edition; editions 43 and 44 log in with class 0 but a
    // non-default OEM type, while 25 has class 5 with the default type.
    for (const Login l : { Login { 24, 1, "default" }, Login { 8, 2, "dorvex_kp" }, Login { 9, 4, "default" },
             Login { 21, 4, "default" }, Login { 25, 5, "default" }, Login { 11, 6, "dorvex_lx" },
             Login { 20, 7, "default" }, Login { 42, 7, "dorvex_hm" }, Login { 28, 8, "dorvex_sg" },
             Login { 53, 15, "dorvex_ez" }, Login { 43, 0, "dorvex_nc" }, Login { 44, 0, "dorvex_nc" },
             Login { 0, 0, "default" }, Login { 34, 0, "default" }, Login { 56, 0, "default" } }) {
        const EditionProfile::Devices& d = EditionProfile::of(l.edition).devices;
        EXPECT_EQ(d.loginDeviceClass, l.deviceClass) << l.edition;
        EXPECT_EQ(d.loginOemType.toStdString(), l.oemType) << l.edition;
    }

    // The IP-range search: the editions that always search through the
    // wrapper, and the code each sends.
    for (int e = 0; e <= 66; ++e) {
        const EditionProfile::Devices& d = EditionProfile::of(e).devices;
        // Only editions 42, 43 and 44 always send the IP-range search through the wrapper.
        EXPECT_EQ(d.rangeSearchThroughWrapper, e == 42 || e == 43 || e == 44) << e;
        // The OEM code starts as `default` and is replaced only for 43/44, 8, 42 and 53. Edition
        // 42 sends its own code through the wrapper while 8 and 53 send theirs without it.
        const char* code = "default";
        if (e == 43 || e == 44)
            code = "dorvex_nc";
        else if (e == 8)
            code = "dorvex_kp";
        else if (e == 42)
            code = "dorvex_hm";
        else if (e == 53)
            code = "dorvex_ez";
        EXPECT_EQ(d.rangeSearchOemType.toStdString(), code) << e;
    }
}

TEST(EditionProfile, TheSingleDeviceDialogsPages)
{
    using Ai = EditionProfile::ResetPage::Ai;
    for (int e = 0; e <= 67; ++e) {
        // The profile is taken by value here, so this test checks fields only, not identity.
        const EditionProfile p = EditionProfile::of(e);
        EXPECT_EQ(p.resetPage.webTexts, e == 43 || e == 44 || e == 45) << e;
        EXPECT_EQ(p.resetPage.eventForWebDevices, e == 12) << e;
        EXPECT_EQ(p.resetPage.eventAlways, e == 38 || e == 45) << e;
        // The AI choice has three cases: edition 38 always, 45 never, and every other edition
        // decides by device.
        EXPECT_EQ(p.resetPage.ai, e == 38 ? Ai::Always : e == 45 ? Ai::Never : Ai::ByDevice) << e;
        EXPECT_EQ(p.resetPage.selectAll, e == 34 || e == 53) << e;
        EXPECT_EQ(p.dialogs.deviceDialogEditName, e == 54 ? QStringLiteral("FilterEdit") : QString()) << e;
    }
}

TEST(EditionProfile, TheLoginPage)
{
    // Edition 8 refuses login while a password is pending but does not ask the first-password
    // flag; editions 63 to 66 ask it but do not refuse.
    const QSet<int> refusing { 0, 8, 28, 30, 37, 38, 39, 40, 45, 60, 61, 62, 67 };
    const QSet<int> asking { 0, 28, 30, 37, 38, 39, 40, 45, 60, 61, 62, 63, 64, 65, 66, 67 };
    for (int e = 0; e <= 70; ++e) {
        const EditionProfile::LoginPage& l = EditionProfile::of(e).loginPage;
        EXPECT_EQ(l.refusesLoginWhilePasswordPending, refusing.contains(e)) << e;
        EXPECT_EQ(l.asksFirstPasswordFlag, asking.contains(e)) << e;
        EXPECT_EQ(l.hidesPort, e == 31) << e;
        EXPECT_EQ(l.userLabel, e == 40 ? QStringLiteral("User Name") : QString()) << e;
        EXPECT_EQ(l.boldLabels, e == 40) << e;
        EXPECT_EQ(l.editName, e == 54 ? QStringLiteral("FilterEdit") : QString()) << e;
        // Only 54, 57, 58 and 59 have a login label variant; every other edition gets an empty
        // one.
        const char* variant = e == 54 ? "light"
            : e == 57                 ? "black"
            : e == 58                 ? "red"
            : e == 59                 ? "orange"
                                      : "";
        EXPECT_EQ(l.labelVariant, QLatin1String(variant)) << e;
    }
    // Every variant and the bold look have their rule in the style sheet.
    const QString sheet = styleSheetSource();
    // Each login variant needs a `#LoginFrame` rule keyed on the `labels` property, and the bold
    // look its own `boldLabels` rule.
    for (const char* v : { "light", "black", "red", "orange" })
        EXPECT_TRUE(sheet.contains(QStringLiteral("#LoginFrame[labels=\"%1\"]").arg(QLatin1String(v)))) << v;
    EXPECT_TRUE(sheet.contains(QStringLiteral("#LoginFrame[boldLabels=\"true\"]")));
}

// The batch pages' rows come from `PageEditions::rules`, one `Rules` object per edition.
TEST(PageEditions, TheRowsOfTheBatchPages)
{
    struct Case {
        int edition;
        bool protocolFilter;
        bool wideProtocolFilter;
        bool httpsOn443;
        bool elevatedWebPage;
    } cases[] = {
        { 0, false, false, false, true }, // "runas"
        { 11, false, true, false, false },
        { 20, false, false, true, false },
        { 34, true, true, false, false },
        { 42, false, false, true, false },
        { 53, false, false, false, false },
        { 7, false, false, false, false },
    };
    // `SCOPED_TRACE` puts the edition on every failure inside the loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        const PageEditions::Rules& r = PageEditions::rules(c.edition);
        EXPECT_EQ(r.protocolFilter, c.protocolFilter);
        EXPECT_EQ(r.wideProtocolFilter, c.wideProtocolFilter);
        EXPECT_EQ(r.httpsOn443, c.httpsOn443);
        EXPECT_EQ(r.elevatedWebPage, c.elevatedWebPage);
    }
    // The same rows for every page that asks, from any thread.
    EXPECT_EQ(&PageEditions::rules(34), &PageEditions::rules(34));

    // The automatic-upgrade page opens the web page with raised rights in
    // editions of its own, and has column widths only in edition 33.
    for (int e = 0; e <= 70; ++e) {
        // The automatic-upgrade page raises rights for edition 0 and editions 61 to 67, a
        // different set from `elevatedWebPage`, which edition 0 alone has among the table's rows.
        EXPECT_EQ(PageEditions::rules(e).autoUpgradeElevatedWebPage, e == 0 || (e >= 61 && e <= 67)) << e;
        const PageEditions::PageLooks& l = PageEditions::autoUpgradeLooks(e);
        using Widths = QVector<QPair<int, int>>;
        // Column widths are (column, width) pairs; edition 33 alone sets column 4 to 240 and
        // column 5 to 160.
        const Widths widths = e == 33 ? Widths { { 4, 240 }, { 5, 160 } } : Widths();
        EXPECT_EQ(l.columnWidths, widths) << e;
        EXPECT_TRUE(l.hiddenColumns.isEmpty()) << e;
    }
}

TEST(PageEditions, TheImportExportAndStreamPages)
{
    struct Case {
        int edition;
        const char* labels;
        const char* comboName;
        const char* editName;
        QVector<int> importExportHidden;
        bool mobileStream;
        bool webOnly; // the stream page's Set takes the web interface's rules
    } cases[] = {
        { 0, "", "", "", {}, false, false },
        { 34, "", "", "", {}, false, false },
        { 43, "", "", "", {}, true, true },
        { 44, "", "", "", {}, true, true },
        { 56, "", "", "", {}, true, false },
        { 54, "light", "FilterCombo", "FilterEdit", {}, false, false },
        { 57, "black", "", "", { 2 }, false, false },
        { 58, "red", "", "", {}, false, false },
        { 59, "orange", "", "", {}, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        // The import/export and stream pages must share their label variant, combo name and edit
        // name for each edition.
        for (const PageEditions::PageLooks* l :
            { &PageEditions::importExportLooks(c.edition), &PageEditions::streamLooks(c.edition) }) {
            EXPECT_EQ(l->labelVariant, QString::fromLatin1(c.labels));
            EXPECT_EQ(l->comboName, QString::fromLatin1(c.comboName));
            EXPECT_EQ(l->editName, QString::fromLatin1(c.editName));
        }
        // Hidden columns differ between the two pages: edition 57 hides column 2 on import/export
        // only, and the stream page hides none.
        EXPECT_EQ(PageEditions::importExportLooks(c.edition).hiddenColumns, c.importExportHidden);
        EXPECT_TRUE(PageEditions::streamLooks(c.edition).hiddenColumns.isEmpty());
        // Edition 56 offers the mobile stream without being web-only, so the two flags are
        // independent.
        EXPECT_EQ(PageEditions::offersMobileStream(c.edition), c.mobileStream);
        EXPECT_EQ(EditionProfile::of(c.edition).devices.webInterfaceOnly, c.webOnly);
        // Every label variant has its rule on both pages.
        if (*c.labels) {
            // The style sheet is read again for each page here; each label variant needs a rule on
            // both frames.
            for (const char* page : { "ImportExportFrame", "StreamConfigFrame" }) {
                EXPECT_TRUE(styleSheetSource().contains(
                    QStringLiteral("#%1[labels=\"%2\"]").arg(QLatin1String(page), QLatin1String(c.labels))))
                    << page;
            }
        }
    }
}

TEST(PageEditions, TheLooksOfTheOsdAndRebootPages)
{
    using Widths = QVector<QPair<int, int>>;
    // These widths come first on the reboot page; an edition's extra widths are appended after
    // them, so a column can appear twice, as column 2 does for editions 34 and 53.
    const Widths common { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 }, { 6, 120 } };
    struct Case {
        int edition;
        const char* labels;
        bool groupTitles; // OSD page
        const char* groupBoxName; // OSD page
        const char* editName; // both pages
        bool accentDateSlider; // OSD page
        bool hidesColumn2; // both pages
        Widths extraWidths; // reboot page, after the common ones
    } cases[] = {
        { 0, "", false, "", "", false, false, {} },
        { 7, "", false, "", "", false, false, {} },
        { 34, "", false, "", "", false, false, { { 2, 540 }, { 11, 80 } } },
        { 53, "", false, "", "", false, false, { { 2, 540 }, { 11, 80 } } },
        { 54, "light", false, "GroupInfo", "FilterEdit", false, false, {} },
        { 57, "black", true, "", "", true, true, {} },
        { 58, "red", true, "", "", false, false, {} },
        { 59, "orange", true, "", "", false, false, {} },
        { 60, "", false, "", "", false, false, { { 5, 220 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        // The OSD page alone carries group titles, a group box name and the accent date slider,
        // and it never has column widths.
        const PageEditions::PageLooks& osd = PageEditions::osdLooks(c.edition);
        EXPECT_EQ(osd.labelVariant, QLatin1String(c.labels));
        EXPECT_EQ(osd.groupTitles, c.groupTitles);
        EXPECT_EQ(osd.groupBoxName, QLatin1String(c.groupBoxName));
        EXPECT_EQ(osd.editName, QLatin1String(c.editName));
        EXPECT_EQ(osd.accentDateSlider, c.accentDateSlider);
        EXPECT_EQ(osd.hiddenColumns, c.hidesColumn2 ? QVector<int> { 2 } : QVector<int>());
        EXPECT_TRUE(osd.columnWidths.isEmpty());

        // The reboot page shares the OSD page's label variant, edit name and hidden columns, but
        // never group titles, a group box name or the accent slider.
        const PageEditions::PageLooks& reboot = PageEditions::rebootLooks(c.edition);
        EXPECT_EQ(reboot.labelVariant, QLatin1String(c.labels));
        EXPECT_FALSE(reboot.groupTitles);
        EXPECT_TRUE(reboot.groupBoxName.isEmpty());
        EXPECT_EQ(reboot.editName, QLatin1String(c.editName));
        EXPECT_FALSE(reboot.accentDateSlider);
        EXPECT_EQ(reboot.hiddenColumns, c.hidesColumn2 ? QVector<int> { 2 } : QVector<int>());
        // `QVector`'s `+` concatenates in order, so the expected widths are the common ones
        // followed by the edition's extras.
        EXPECT_EQ(reboot.columnWidths, common + c.extraWidths);
    }
    EXPECT_EQ(&PageEditions::osdLooks(57), &PageEditions::osdLooks(57));
    // OSD and reboot looks for one edition are separate objects, though each call for one page
    // gives the same one.
    EXPECT_NE(&PageEditions::osdLooks(57), &PageEditions::rebootLooks(57));

    // Every variant has its rule in the style sheet, for each page that uses it.
    const QString sheet = styleSheetSource();
    for (const char* v : { "light", "black", "red", "orange" }) {
        for (const char* page : { "OSDConfig", "RebootDevice" })
            EXPECT_TRUE(sheet.contains(
                QStringLiteral("#%1[labels=\"%2\"]").arg(QLatin1String(page), QLatin1String(v))))
                << page << " " << v;
    }
    // Only black, red and orange need the combined labels-and-group-titles rule, matching the
    // editions whose OSD page has group titles.
    for (const char* v : { "black", "red", "orange" })
        EXPECT_TRUE(sheet.contains(
            QStringLiteral("#OSDConfig[labels=\"%1\"][groupTitles=\"true\"]").arg(QLatin1String(v))))
            << v;
    EXPECT_TRUE(sheet.contains(QStringLiteral("#OSDConfig[dateSlider=\"accent\"] QSlider#m_SldDateX")));
    // The accent colour literal must appear somewhere in the sheets; the check does not tie it to
    // the date slider rule.
    EXPECT_TRUE(sheet.contains(QStringLiteral("color: #0CA0C7;")));
}

TEST(PageEditions, TheUpgradePageRows)
{
    using Widths = QVector<QPair<int, int>>;
    // The columns every upgrade page sizes before an edition's own widths are appended.
    const Widths common { { 0, 80 }, { 2, 100 }, { 3, 135 }, { 4, 135 }, { 5, 150 } };
    struct Case {
        int edition;
        bool versionQuery; // Query, Match and the version edit
        bool restoreDefaults; // Default
        QVector<int> hidden;
        Widths extraWidths; // after the common ones, in order
        const char* labels;
        const char* editName;
    } cases[] = {
        { 0, false, false, { 7, 8 }, {}, "", "" },
        { 13, true, false, {}, { { 6, 300 } }, "", "" },
        { 36, false, true, { 7, 8 }, {}, "", "" },
        { 20, false, false, { 8, 9 }, { { 6, 150 } }, "", "" },
        { 42, false, false, { 8, 9 }, { { 6, 150 } }, "", "" },
        { 43, false, false, { 8, 9 }, { { 6, 250 } }, "", "" },
        { 44, false, false, { 8, 9 }, { { 6, 250 } }, "", "" },
        { 34, false, false, { 7, 8 }, { { 2, 500 }, { 6, 300 } }, "", "" },
        { 53, false, false, { 7, 8 }, { { 2, 500 }, { 6, 300 } }, "", "" },
        { 40, false, false, { 7, 8 }, { { 3, 135 } }, "", "" },
        { 45, false, false, { 7, 8 }, { { 4, 165 } }, "", "" },
        { 54, false, false, { 7, 8 }, {}, "light", "FilterEdit" },
        { 57, false, false, { 2, 7, 8 }, {}, "black", "" },
        { 58, false, false, { 7, 8 }, {}, "red", "" },
        { 59, false, false, { 7, 8 }, {}, "orange", "" },
        { 60, false, false, { 7, 8 }, { { 5, 220 } }, "", "" },
    };
    // Most editions hide columns 7 and 8; editions 20, 42, 43 and 44 hide 8 and 9 instead, 13
    // hides none, and 57 also hides 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        const PageEditions::Rules& r = PageEditions::rules(c.edition);
        EXPECT_EQ(r.upgradeVersionQuery, c.versionQuery);
        EXPECT_EQ(r.upgradeRestoreDefaults, c.restoreDefaults);
        const PageEditions::PageLooks& l = PageEditions::upgradeLooks(c.edition);
        EXPECT_EQ(l.hiddenColumns, c.hidden);
        EXPECT_EQ(l.columnWidths, common + c.extraWidths);
        EXPECT_EQ(l.labelVariant, QLatin1String(c.labels));
        EXPECT_EQ(l.editName, QLatin1String(c.editName));
    }
    // The three labels of each variant have their rule in the style sheet.
    const QString sheet = styleSheetSource();
    // For each variant, the file, user name and password labels each need their own
    // `#UpgradeFrame` rule.
    for (const char* v : { "light", "black", "red", "orange" }) {
        for (const char* label : { "m_pLabelFile", "m_pLabelUserName", "m_pLabelPassword" })
            EXPECT_TRUE(sheet.contains(QStringLiteral("#UpgradeFrame[labels=\"%1\"] QLabel#%2")
                                           .arg(QLatin1String(v), QLatin1String(label))))
                << v << " " << label;
    }
}

TEST(PageEditions, TheChangeDeviceAndExportPagesRows)
{
    for (int e = 0; e <= 70; ++e) {
        SCOPED_TRACE(e);
        const PageEditions::Rules& r = PageEditions::rules(e);
        // Changing devices over VLNet is set for editions 40 and 42 only; the workbook port needs
        // the web interface for 43 and 44 only.
        EXPECT_EQ(r.changeDeviceOverVlnet, e == 40 || e == 42);
        EXPECT_EQ(r.workbookPortNeedsWeb, e == 43 || e == 44);
    }
    // The export page's filter: edition 33 moves choices 3, 4 and 5; the
    // others, and every other edition, keep the choice.
    struct Case {
        int edition;
        QVector<int> columns; // of choices 0 to 7
    } cases[] = {
        { 33, { 0, 1, 2, 4, 5, 7, 6, 7 } },
        { 0, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 34, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 43, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    // Each choice 0 to 7 is mapped to its column. Edition 33 maps choices 3, 4 and 5 to 4, 5 and
    // 7, so choices 5 and 7 both land on column 7 and no choice reaches column 3.
    for (const Case& c : cases) {
        QVector<int> got;
        for (int choice = 0; choice < 8; ++choice)
            got << PageEditions::exportFilterColumn(c.edition, choice);
        EXPECT_EQ(got, c.columns) << c.edition;
    }
}

TEST(PageEditions, TheNetworkAndPasswordPagesRows)
{
    using Widths = QVector<QPair<int, int>>;
    const Widths base { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 } };
    struct Case {
        int edition;
        bool timeFace;
        QStringList prefixes;
        int boardText;
        Widths widths;
        QVector<int> hidden;
        QString labels;
        QString editName;
    };
    // The default main-board prefixes; edition 8 alone has its own list, paired with board name
    // text 106 instead of 105.
    const QStringList gk { "GK-DM-", "GK-CM-" };
    const Case cases[] = {
        { 0, false, gk, 105, base, {}, {}, {} },
        { 22, true, gk, 105, base, {}, {}, {} },
        { 8, false, { "TOQ-DM-", "TOQ-CM-" }, 106, base, {}, {}, {} },
        { 57, false, gk, 105, base, { 2 }, "black", {} },
        { 45, false, gk, 105, base + Widths { { 4, 165 } }, {}, {}, {} },
        { 34, false, gk, 105, base + Widths { { 2, 540 }, { 11, 80 } }, {}, {}, {} },
        { 53, false, gk, 105, base + Widths { { 2, 540 }, { 11, 80 } }, {}, {}, {} },
        { 60, false, gk, 105, base + Widths { { 5, 220 } }, {}, {}, {} },
        { 54, false, gk, 105, base, {}, "light", "FilterEdit" },
        { 58, false, gk, 105, base, {}, "red", {} },
        { 59, false, gk, 105, base, {}, "orange", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        const PageEditions::Rules& r = PageEditions::rules(c.edition);
        // Of the editions in this table, only edition 22 shows the time face on the device info
        // page.
        EXPECT_EQ(r.deviceInfoTimeFace, c.timeFace);
        EXPECT_EQ(r.mainBoardPrefixes, c.prefixes);
        EXPECT_EQ(r.mainBoardNameText, c.boardText);
        // The password page's widths start from `base`; editions 45, 34, 53 and 60 append their
        // own pairs, and 57 hides column 2.
        const PageEditions::PageLooks& password = PageEditions::passwordLooks(c.edition);
        EXPECT_EQ(password.columnWidths, c.widths);
        EXPECT_EQ(password.hiddenColumns, c.hidden);
        EXPECT_EQ(password.labelVariant, c.labels);
        EXPECT_EQ(password.editName, c.editName);
    }
}

TEST(RecoveryEditions, TheDialogFormByEditionProtocolAndSwitch)
{
    using namespace RecoveryEditions;
    struct Case {
        int edition;
        int protocol;
        bool resetType;
        int form;
    };
    // The recovery dialog form depends on edition, protocol and the reset-type switch. With the
    // switch set, the form is `ResetType` whatever the edition or protocol.
    const Case cases[] = {
        { 1, 1, false, MediaCategories },
        { 1, 0, false, WebCategories },
        { 40, 1, false, MediaCategories },
        { 40, 0, false, WebCategories }, // the web protocol overrides the fixed edition
        { 43, 1, false, WebCategories },
        { 44, 1, false, WebCategories },
        { 0, 1, false, WebCategories },
        { 28, 1, false, WebCategories },
        { 45, 1, false, WebCategories },
        { 59, 1, false, WebCategories },
        { 67, 1, false, WebCategories },
        { 68, 1, false, MediaCategories },
        { 58, 1, false, MediaCategories },
        { 1, 1, true, ResetType },
        { 43, 1, true, ResetType },
        { 0, 0, true, ResetType },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.edition << " protocol " << c.protocol << " type " << c.resetType);
        // `SCOPED_TRACE` labels each failure with all three inputs, since one edition appears with
        // several protocols.
        EXPECT_EQ(dialogForm(c.edition, c.protocol, c.resetType), c.form);
    }
    // Only edition 40 of these two has a fixed media choice, yet protocol 0 still gives it the web
    // form in the table above.
    EXPECT_TRUE(fixedMediaChoice(40));
    EXPECT_FALSE(fixedMediaChoice(41));
    // The web choice in the VLNet record needs protocol 1 as well as one of these editions.
    for (int e : { 0, 28, 29, 38, 45, 59, 63, 67 }) {
        EXPECT_TRUE(webChoiceInVlnetRecord(e, 1)) << e;
        EXPECT_FALSE(webChoiceInVlnetRecord(e, 0)) << e;
    }
    // Editions given the media form, or the web form through 43 and 44, never get the web choice
    // in the VLNet record.
    for (int e : { 1, 40, 43, 44, 58, 68 })
        EXPECT_FALSE(webChoiceInVlnetRecord(e, 1)) << e;
    EXPECT_TRUE(hasRebootButton(33));
    EXPECT_FALSE(hasRebootButton(0));
    // The initial device page swaps the red and orange editions.
    EXPECT_EQ(recoveryLook(58).labelVariant, QStringLiteral("red"));
    EXPECT_EQ(initialDeviceLook(58).labelVariant, QStringLiteral("orange"));
    EXPECT_EQ(recoveryLook(59).labelVariant, QStringLiteral("orange"));
    EXPECT_EQ(initialDeviceLook(59).labelVariant, QStringLiteral("red"));
    // Edition 57 hides column 2 on both the recovery page and the initial device page.
    EXPECT_EQ(recoveryLook(57).hiddenColumns, QVector<int> { 2 });
    EXPECT_EQ(initialDeviceLook(57).hiddenColumns, QVector<int> { 2 });
    EXPECT_TRUE(recoveryLook(1).hiddenColumns.isEmpty());
    // Edition 54 names the same filter edit and combo on both pages.
    for (const PageEditions::PageLooks* l : { &recoveryLook(54), &initialDeviceLook(54) }) {
        EXPECT_EQ(l->editName, QStringLiteral("FilterEdit"));
        EXPECT_EQ(l->comboName, QStringLiteral("FilterCombo"));
    }
    EXPECT_TRUE(initialDeviceLook(58).editName.isEmpty());
    // The default selection look has its own variant names, separate from the label variants: 53
    // gets `wine`, and 1 gets none.
    EXPECT_EQ(defaultSelectionLook(53).variant, QStringLiteral("wine"));
    EXPECT_TRUE(defaultSelectionLook(59).defaultButtonName);
    EXPECT_TRUE(defaultSelectionLook(1).variant.isEmpty());
}
