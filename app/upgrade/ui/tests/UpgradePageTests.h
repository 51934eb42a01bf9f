#pragma once
// What the two upgrade pages' tests share: the settings of an edition and a
// protocol, a firmware file to choose, and the one box a refused Upgrade
// shows, and the file dialog.
//
//   Fixture f(pageOptions(0), 3);
//   ui.m_pEditFilePath->setText(writeFirmware(dir, "IPC_fw.bin", 4096, '\x5a'));
//   f.page->OnClickUpgrade();
//   ASSERT_NO_FATAL_FAILURE(expectRefusalBox(f.answers, 51, GKMessageBox::OkOnly,
//       GKMessageBox::WarningIcon, QLatin1String(UpgradeFrame::kMessageStyleSheet)));
//
// GUI thread.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "shell/TextTable.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline ShellTestOptions pageOptions(int edition, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// A firmware file `name` in `dir`: `size` bytes of `fill`.
inline QString writeFirmware(const QTemporaryDir& dir, const char* name, int size, char fill)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(size, fill));
    return path;
}

// The one box shown: text `text` under the notice title (6), with
// `buttons`, `icon` and `styleSheet`.
inline void expectRefusalBox(
    const DialogAnswers& answers, int text, int buttons, int icon, const QString& styleSheet)
{
    ASSERT_EQ(answers.messageTextIds(), QList<int>({ text }));
    const Dialogs::MessageRequest& m = answers.messages.front();
    EXPECT_EQ(m.titleId, 6);
    EXPECT_EQ(m.buttonMode, buttons);
    EXPECT_EQ(m.iconKind, icon);
    EXPECT_EQ(m.dialogStyleSheet, styleSheet);
}

// The page's open button, its dialog answered with `path`: one dialog, its
// caption (text 53) and filter (text 52 and `patterns`), the path taken.
template <class Fixture> void expectFileDialog(Fixture& f, const QString& path, const QString& patterns)
{
    f.answers.queueFileName(path);
    f.page->OnClickOpenFile();
    ASSERT_EQ(f.answers.files.size(), 1u);
    EXPECT_EQ(f.answers.files[0].caption, TextTable::text(53));
    EXPECT_EQ(f.answers.files[0].filter, TextTable::text(52) + patterns);
    EXPECT_EQ(f.page->form().m_pEditFilePath->text(), path);
}
