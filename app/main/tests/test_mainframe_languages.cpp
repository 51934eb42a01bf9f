// The language switch of the whole main window, for every language: an
// edition that offers the language beside English starts in English and
// switches through the title bar's language menu. The switch loads the
// language's file, the window's title is text 0 of that file, and every page
// has fetched its texts again: no text of English that the language writes
// otherwise is left anywhere in the window, on the visible page or on a
// hidden one.
#include "ShellTestEnv.h"
#include "main/MainFrame.h"
#include "search/SearchTransport.h"
#include "shell/LanguageTables.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/TitleBarFrame.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <memory>

namespace test_mainframe_languages
{

namespace test_mainframe_languages
{

namespace
{

// Every text a person can read in the window, with where it stands.
struct Shown {
    QString text;
    QString where;
};

QString nameOf(const QObject* o)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(o->metaObject()->className()), o->objectName());
}

QVector<Shown> textsShownIn(QWidget* window)
{
    QVector<Shown> out;
    const auto add = [&](const QString& text, const QObject* o) {
        if (!text.isEmpty())
            out.append({ text, nameOf(o) });
    };
    add(window->windowTitle(), window);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : qAsConst(widgets)) {
        add(w->toolTip(), w);
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text(), l);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text(), b);
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title(), g);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            add(e->placeholderText(), e);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i), c);
        }
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i), t);
        }
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            if (QAbstractItemModel* m = v->model()) {
                for (int c = 0; c < m->columnCount(); ++c)
                    add(m->headerData(c, Qt::Horizontal).toString(), v);
            }
        }
        if (auto* menu = qobject_cast<QMenu*>(w))
            add(menu->title(), menu);
        for (QAction* a : w->actions()) {
            add(a->text(), a);
            add(a->toolTip() == a->text() ? QString() : a->toolTip(), a);
        }
    }
    return out;
}

QStringList textsOf(const QString& path)
{
    QStringList texts;
    if (!TextTable::load(path))
        return texts;
    for (int i = 0; i < TextTable::count(); ++i)
        texts << TextTable::text(i);
    TextTable::free();
    return texts;
}

struct Case {
    const char* file; // the language file switched to
    int edition; // an edition that offers it
    // Its editions offer no second language: the window is built in English
    // and the table then holds the language, as a switch would leave it.
    bool alone = false;
};

class LanguageSwitch : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(LanguageSwitch, LoadsTheFileRetitlesTheWindowAndRetranslatesEveryPage)
{
    const Case c = GetParam();
    const QString file = QLatin1String(c.file);
    SCOPED_TRACE(c.file);
    const QStringList files = ShellTestEnv::shippedLanguageList();
    ASSERT_TRUE(files.contains(file));
    ShellTestEnv::Options options;
    options.edition = c.edition;
    options.languageFiles = files;
    // English first: the edition's English file.
    QString englishFile = QStringLiteral("ENU.xml");
    for (const QString& f : EditionProfile::of(c.edition).languageFiles) {
        if (LanguageTables::languageTag(f) == QLatin1String("en"))
            englishFile = f;
    }
    options.cursel = files.indexOf(englishFile);
    options.loadLanguage = false;
    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet(&noSearch);
    ShellTestEnv env(options);
    GKAppSetting* settings = env.settings();
    const QString english = ShellTestEnv::programDir() + QStringLiteral("/Language/") + englishFile;
    const QString target = ShellTestEnv::programDir() + QStringLiteral("/Language/") + file;
    const QStringList englishTexts = textsOf(english);
    const QStringList targetTexts = textsOf(target);
    ASSERT_FALSE(targetTexts.isEmpty()) << "no " << target.toStdString();

    int position = -1;
    if (c.alone) {
        ASSERT_EQ(settings->currentLanguageFile(), file);
        ASSERT_TRUE(TextTable::load(english));
    } else {
        ASSERT_EQ(settings->currentLanguageFile(), englishFile);
        settings->loadLanguage();
        for (int i = 0; i < settings->offeredLanguages().size(); ++i) {
            if (settings->offeredLanguageFile(i) == file)
                position = i;
        }
        ASSERT_GE(position, 0);
    }

    auto window = std::make_unique<MainFrame>();
    window->resize(1440, 860);
    window->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(window->windowTitle(), englishTexts.value(0));

    if (c.alone) {
        ASSERT_TRUE(TextTable::reload(target));
        settings->setLanguage(settings->languageIndex()); // the broadcast alone
    } else {
        const QList<QAction*> actions = window->titleBar()->languageActions();
        ASSERT_GT(actions.size(), position);
        actions.at(position)->trigger();
        EXPECT_EQ(settings->currentLanguageFile(), file);
    }
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(); // retranslations may post their own

    // The file is loaded whole.
    ASSERT_EQ(TextTable::count(), targetTexts.size());
    for (int id = 0; id < targetTexts.size(); ++id)
        ASSERT_EQ(TextTable::text(id), targetTexts.at(id)) << "text " << id;
    EXPECT_EQ(window->windowTitle(), targetTexts.value(0));

    // English that the language writes otherwise, left anywhere.
    QSet<QString> leftOver(englishTexts.begin(), englishTexts.end());
    for (const QString& t : targetTexts)
        leftOver.remove(t);
    leftOver.remove(QString());
    int checked = 0;
    for (const Shown& s : textsShownIn(window.get())) {
        ++checked;
        EXPECT_FALSE(leftOver.contains(s.text))
            << "\"" << s.text.toStdString() << "\" in " << s.where.toStdString();
    }
    EXPECT_GT(checked, 100); // every page took part
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguageSwitch,
    testing::Values(Case { "GER_61.xml", 61 }, Case { "GER.xml", 2, true }, Case { "RUS_04.xml", 4 },
        Case { "CHT.xml", 1, true }, Case { "CHS.xml", 0 }, Case { "KOR_18.xml", 18 },
        Case { "TUR_23.xml", 23, true }, Case { "JAPAN_20.xml", 20 }, Case { "PORT_35.xml", 35 },
        Case { "FRENCH_54.xml", 54 }, Case { "ITALIAN_54.xml", 54 }, Case { "POLISH.xml", 62, true },
        Case { "PERSION_63.xml", 63 }, Case { "SWE.xml", 65 }),
    [](const testing::TestParamInfo<Case>& info) {
        QString name = QLatin1String(info.param.file);
        name.chop(4);
        return name.toStdString();
    });

} // namespace test_mainframe_languages

} // namespace test_mainframe_languages
