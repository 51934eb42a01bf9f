#pragma once
// A main window of one edition, built as the program builds it (every page
// of the page table, the title bar, the tool bar), with every page call
// recorded; it searches nothing: the window searches as it is built, and
// nothing may leave this host.
//
//   MainFrameWindow w(54);                        // edition 54, shown
//   MainFrameWindow w(options, false);            // settings of a test's own
//
// GUI thread.
#include "ShellTestEnv.h"
#include "main/MainFrame.h"
#include "search/SearchTransport.h"
#include "shell/ui/ToolBarFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariant>
#include <memory>
#include <vector>

struct MainFrameWindow {
    using Call = MainFrame::PageCall;
    struct Record {
        int page;
        Call call;
        QVariant argument;
    };

    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet { &noSearch };
    ShellTestEnv env;
    std::vector<Record> calls;
    std::unique_ptr<MainFrame> frame;

    // `languageFile`: the language the window starts in, with every shipped
    // file listed (empty: English and Chinese listed, English current).
    explicit MainFrameWindow(int edition = 0, bool show = true, const QString& languageFile = QString())
        : MainFrameWindow(options(edition, languageFile), show)
    {
    }
    MainFrameWindow(const ShellTestEnv::Options& o, bool show)
        : env(o)
    {
        MainFrame::setPageCallHook([this](MainFrame::PageIndex page, Call call, const QVariant& argument) {
            calls.push_back({ page, call, argument });
        });
        frame = std::make_unique<MainFrame>();
        // The first search (which finds nothing here) ends: its publication
        // and then its list event re-enable the tool bar.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        if (show) {
            frame->show();
            QApplication::processEvents();
        }
    }
    ~MainFrameWindow()
    {
        frame.reset(); // before the settings go
        MainFrame::setPageCallHook({});
    }
    MainFrameWindow(const MainFrameWindow&) = delete;
    MainFrameWindow& operator=(const MainFrameWindow&) = delete;

    static ShellTestEnv::Options options(int edition, const QString& languageFile)
    {
        ShellTestEnv::Options o;
        o.edition = edition;
        if (!languageFile.isEmpty()) {
            o.languageFiles = ShellTestEnv::shippedLanguageList();
            o.cursel = o.languageFiles.indexOf(languageFile);
        }
        return o;
    }

    ToolBarFrame* bar() const { return frame->toolBar(); }
    int current() const { return frame->pageStack()->currentIndex(); }
    bool protocolShown() const
    {
        return bar()->protocolLabel()->isVisibleTo(bar()) && bar()->protocolCombo()->isVisibleTo(bar());
    }

    // The calls of one kind a page received since the last clear().
    std::vector<QVariant> received(int page, Call call) const
    {
        std::vector<QVariant> out;
        for (const Record& r : calls) {
            if (r.page == page && r.call == call)
                out.push_back(r.argument);
        }
        return out;
    }
    // The pages that received a call of this kind.
    std::vector<int> pagesWith(Call call) const
    {
        std::vector<int> out;
        for (const Record& r : calls) {
            if (r.call == call)
                out.push_back(r.page);
        }
        return out;
    }
    void clear() { calls.clear(); }

    // Makes `b` the tool bar's only active button, as a click does.
    void activate(ToolBarButton b)
    {
        QPushButton* button = bar()->button(b);
        button->show();
        button->setEnabled(true);
        button->click();
        QApplication::processEvents();
    }
};
