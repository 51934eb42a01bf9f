// The texts of the longest languages fit: German and Russian (the longest
// words) and Persian (right to left, in its own face), on every page of the
// main window with its title bar and tool bar, at 1440x900 and at the
// window's minimum size. No button,
// check box, label, group box or combo box cuts its text, and no two texts
// cover each other (TextFit).
#include "AppStyleSheet.h"
#include "ShellTestEnv.h"
#include "TextFit.h"
#include "main/MainFrame.h"
#include "main/PageTable.h"
#include "search/SearchTransport.h"
#include "shell/ui/FontManager.h"

#include <QApplication>
#include <QStackedWidget>
#include <gtest/gtest.h>
#include <memory>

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
