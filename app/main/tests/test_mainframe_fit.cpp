// The texts of the longest languages fit: German and Russian (the longest
// words) and Persian (right to left, in its own face), on every page of the
// main window with its title bar and tool bar, at 1440x900 and at the
// window's minimum size. No button,
// check box, label, group box or combo box cuts its text, and no two texts
// cover each other (TextFit).
//
// The device tables' headers, in every language file the program ships, at
// 1440x900 with devices listed: no title is cut on any page.
#include "AppStyleSheet.h"
#include "ListedDevices.h"
#include "ShellTestEnv.h"
#include "TextFit.h"
#include "main/MainFrame.h"
#include "main/PageTable.h"
#include "search/SearchTransport.h"
#include "search/table/ui/CheckBoxHeaderView.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/FontManager.h"

#include <QApplication>
#include <QStackedWidget>
#include <gtest/gtest.h>
#include <memory>

namespace test_mainframe_fit
{

namespace
{

struct Case {
    const char* file;
    int edition; // an edition that offers it
};

// A 1440x900 screen, which the window fills maximised, and the window's own
// minimum size.
const QSize kFull(1440, 900);
const QSize kSmallest(MainFrame::kMinimumWidth, MainFrame::kMinimumHeight);

class TextsFit : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(TextsFit, OnEveryPageAtFullAndAtTheSmallestSize)
{
    const Case c = GetParam();
    const QString file = QLatin1String(c.file);
    ShellTestEnv::Options options;
    options.edition = c.edition;
    options.languageFiles = ShellTestEnv::shippedLanguageList();
    options.cursel = options.languageFiles.indexOf(file);
    ASSERT_GE(options.cursel, 0);
    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet(&noSearch);
    ShellTestEnv env(options);
    ASSERT_EQ(env.settings()->currentLanguageFile(), file);
    AppStyleSheet sheet;
    const QFont previousFont = QApplication::font();
    QApplication::setFont(FontManager(c.edition).font(file));

    {
        MainFrame window;
        window.show();
        QCoreApplication::processEvents();
        if (window.isMaximizedByFrame())
            window.toggleMaximized();
        for (const QSize size : { kFull, kSmallest }) {
            window.setMinimumSize(kSmallest);
            window.resize(size);
            for (const PageTable::Row& row : PageTable::rows()) {
                (window.*(row.slot))();
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                ASSERT_EQ(window.size(), size);
                for (const QString& p : TextFit::problems(&window))
                    ADD_FAILURE() << size.width() << "x" << size.height() << ", page " << row.index << ": "
                                  << p.toStdString();
            }
        }
    }
    QApplication::setFont(previousFont);
}

INSTANTIATE_TEST_SUITE_P(LongestLanguages, TextsFit,
    testing::Values(Case { "GER_61.xml", 61 }, Case { "GER.xml", 2 }, Case { "RUS_04.xml", 4 },
        Case { "PERSION_63.xml", 63 }),
    [](const testing::TestParamInfo<Case>& info) {
        QString name = QLatin1String(info.param.file);
        name.chop(4);
        return name.toStdString();
    });

namespace
{

// The headers of the visible device tables under `root` whose titles their
// sections cut: the text wider than the room the style draws it in.
QStringList cutHeaders(QWidget* root)
{
    QStringList out;
    for (CheckBoxTableView* view : root->findChildren<CheckBoxTableView*>()) {
        if (!view->isVisible())
            continue;
        const CheckBoxHeaderView* header = view->checkHeader();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QRect section(
                header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
            const int room = header->titleRect(c, section).width();
            if (room < header->titleWidth(c))
                out << QStringLiteral("%1 column %2 \"%3\": %4 px of title in %5 px")
                           .arg(view->objectName())
                           .arg(c)
                           .arg(view->model()->headerData(c, Qt::Horizontal).toString())
                           .arg(header->titleWidth(c))
                           .arg(room);
        }
    }
    return out;
}

// The first edition that offers `file`; -1 for none.
int editionOffering(const QString& file)
{
    for (int edition = 0; edition <= EditionProfile::kLastKnownEdition; ++edition) {
        if (EditionProfile::of(edition).languageFiles.contains(file))
            return edition;
    }
    return -1;
}

// The languages in parts (the cases i, i + n, i + 2n, ... of the list's n
// parts), which a sharded run spreads over its shards: a window for each
// of them took the program most of its time-out on a small, busy machine.
constexpr int kHeaderParts = 4;

class TableHeadersFit : public testing::TestWithParam<int>
{
};

} // namespace

TEST_P(TableHeadersFit, InEveryLanguageOnEveryPageAt1440x900)
{
    const QStringList files = ShellTestEnv::shippedLanguageList();
    ASSERT_TRUE(files.contains(QStringLiteral("JAPAN_20.xml")));
    AppStyleSheet sheet;
    const QFont previousFont = QApplication::font();
    // Each file in the first edition that offers it; English also in the
    // edition with the most columns (51, sixteen on the search page).
    QVector<QPair<QString, int>> cases;
    for (const QString& file : files) {
        const int edition = editionOffering(file);
        if (edition >= 0) // (KR_00.xml is listed but in no edition's menu)
            cases.append({ file, edition });
    }
    cases.append({ QStringLiteral("ENU.xml"), 51 });
    for (int i = GetParam(); i < cases.size(); i += kHeaderParts) {
        const auto& [file, edition] = cases.at(i);
        SCOPED_TRACE(file.toStdString());
        ShellTestEnv::Options options;
        options.edition = edition;
        options.languageFiles = files;
        options.cursel = files.indexOf(file);
        NoSearch noSearch;
        SearchTransport::ScopedInstall quiet(&noSearch);
        ShellTestEnv env(options);
        ASSERT_EQ(env.settings()->currentLanguageFile(), file);
        QApplication::setFont(FontManager(edition).font(file));
        {
            MainFrame window;
            window.show();
            QCoreApplication::processEvents();
            if (window.isMaximizedByFrame())
                window.toggleMaximized();
            window.setMinimumSize(kSmallest);
            window.resize(kFull);
            listDevices(window.page<SearchFrame>(), 30);
            for (const PageTable::Row& row : PageTable::rows()) {
                (window.*(row.slot))();
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                ASSERT_EQ(window.size(), kFull);
                for (const QString& p : cutHeaders(&window))
                    ADD_FAILURE() << "edition " << edition << ", page " << row.index << ": "
                                  << p.toStdString();
            }
        }
        DeviceInfoMng::instance()->setDevices({});
    }
    QApplication::setFont(previousFont);
}

INSTANTIATE_TEST_SUITE_P(Part, TableHeadersFit, testing::Range(0, kHeaderParts));

} // namespace test_mainframe_fit
