// The edits of a device's credentials and texts: a PasswordEdit takes every
// character a password goes with, whole, up to its row; a UserNameEdit
// takes every name a login carries; what either cannot take is refused
// whole, typed or pasted, and the tip at the edit says which rule refused,
// until the user types again or leaves the edit; the box before sending
// says the same.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/PasswordEncoding.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "shell/TextTable.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <gtest/gtest.h>

namespace password_edit_test
{

namespace
{

using TextLimits::Field;
using TT = TextLimits::Transport;

// One key a character, as a keyboard gives it (a character outside the
// Basic Multilingual Plane is one key of two UTF-16 units).
void type(QLineEdit& edit, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, units);
        i += units - 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(&edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
        QApplication::sendEvent(&edit, &release);
    }
}

void paste(QLineEdit& edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    edit.paste();
}

const TextLimits::Row* limitOf(Field field, TT transport = TT::Web)
{
    return TextLimits::row(field, transport);
}

QString lineOf(Field field, TT transport = TT::Web)
{
    return TextLimits::refusal(*limitOf(field, transport));
}

const QString kLone = QString(QChar(0xD800));

} // namespace

// What every transport sends of a password, every field takes: letters of
// any script, a space, a character outside the Basic Multilingual Plane,
// 17 and 33 characters, the longest password the program sets.
TEST(PasswordEdit, TakesEveryPasswordThatGoesWholeTypedOrPasted)
{
    ShellTestEnv env;
    const QString a33 = QStringLiteral("Abcdefgh1Abcdefgh2Abcdefgh3Abcde4");
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        { "ASCII", QStringLiteral("Kelp74Rx") },
        { "a Latin-1 letter", QStringLiteral("Kelp74Rx\u00e9") },
        { "the euro sign", QStringLiteral("Kelp74Rx\u20ac") },
        { "an ideograph", QStringLiteral("Kelp74Rx\u4e2d") },
        { "outside the BMP", QStringLiteral("Kelp74Rx") + QString::fromUcs4(U"\U0001F600") },
        { "a space", QStringLiteral("Kelp 74 Rx") },
        { "17 characters", a33.left(17) },
        { "33 characters", a33 },
        { "1000 bytes", QString(997, QLatin1Char('a')) + QStringLiteral("\u4e2d") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordEdit typed;
        type(typed, c.text);
        EXPECT_EQ(typed.text(), c.text);
        EXPECT_TRUE(TextLimitEdit::shownRefusal(&typed).isEmpty());
        PasswordEdit pasted;
        paste(pasted, c.text);
        EXPECT_EQ(pasted.text(), c.text);
        EXPECT_TRUE(pasted.refusal().isEmpty());
        EXPECT_EQ(pasted.echoMode(), QLineEdit::Password);
    }
}

// Refused whole, the edit as it was, and the tip says why: a character
// that cannot go (text 257), or the row's limit in bytes (text 348), which
// é and 中 reach sooner than letters do.
TEST(PasswordEdit, RefusesWhatCannotGoWithTheRuleThatRefusesIt)
{
    ShellTestEnv env;
    const QString page = lineOf(Field::PasswordPageNewPassword);
    const struct {
        const char* what;
        const TextLimits::Row* limit;
        QString before;
        QString added;
        bool typed;
        QString why;
    } cases[] = {
        { "a lone surrogate, pasted", PasswordEdit::loginLimit(), QStringLiteral("Kelp"),
            QStringLiteral("a") + kLone, false, PasswordEncoding::uncarriedCharacter() },
        { "the 1001st byte, typed", PasswordEdit::loginLimit(), QString(1000, QLatin1Char('a')),
            QStringLiteral("b"), true, lineOf(Field::LoginPassword) },
        { "the 17th byte of the password page's, typed", limitOf(Field::PasswordPageNewPassword),
            QString(16, QLatin1Char('a')), QStringLiteral("b"), true, page },
        { "an \u00e9 taking bytes 16 and 17, typed", limitOf(Field::PasswordPageNewPassword),
            QString(15, QLatin1Char('a')), QStringLiteral("\u00e9"), true, page },
        { "a 20-character paste into the password page's", limitOf(Field::PasswordPageNewPassword), QString(),
            QStringLiteral("Abcdefgh1Abcdefgh2Ab"), false, page },
        { "a 33-character paste into the dialog's 32 bytes", limitOf(Field::NewPassword, TT::Vlnet),
            QString(), QStringLiteral("Abcdefgh1Abcdefgh2Abcdefgh3Abcde4"), false,
            lineOf(Field::NewPassword, TT::Vlnet) },
        { "a 256th byte of the first password over VLNet", limitOf(Field::FirstPassword, TT::Vlnet),
            QString(85, QChar(0x4E2D)), QStringLiteral("a"), true, lineOf(Field::FirstPassword, TT::Vlnet) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordEdit edit(nullptr, c.limit);
        edit.setText(c.before);
        edit.setCursorPosition(c.before.size());
        if (c.typed)
            type(edit, c.added);
        else
            paste(edit, c.added);
        EXPECT_EQ(edit.text(), c.before) << "nothing of it taken";
        EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), c.why);
    }
}

// The tip stays while the pointer rests on the edit and while time goes
// by; it goes when the user types again or leaves the edit, and comes back
// with the next refusal.
TEST(PasswordEdit, TheRefusalStaysUntilTheUserTypesAgainOrLeaves)
{
    ShellTestEnv env;
    PasswordEdit edit(nullptr, limitOf(Field::PasswordPageNewPassword));
    edit.show();
    type(edit, QString(17, QLatin1Char('a')));
    ASSERT_EQ(edit.text(), QString(16, QLatin1Char('a')));
    const QString why = lineOf(Field::PasswordPageNewPassword);
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), why);

    // The pointer resting on the edit asks for its tool tip: the refusal
    // keeps the place, and nothing hides it meanwhile.
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&edit, &rest);
    QApplication::processEvents();
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), why);
    EXPECT_FALSE(QToolTip::isVisible()) << "no second tip over the refusal";

    // Typed again: a key taken ends it.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&edit, &back);
    EXPECT_EQ(edit.text(), QString(15, QLatin1Char('a')));
    EXPECT_TRUE(TextLimitEdit::shownRefusal(&edit).isEmpty());

    // Refused again, then the edit left.
    type(edit, QStringLiteral("\u00e9"));
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), why);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &out);
    EXPECT_TRUE(TextLimitEdit::shownRefusal(&edit).isEmpty());

    // And a refusal of another rule says that rule.
    paste(edit, kLone);
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), PasswordEncoding::uncarriedCharacter());
    edit.hide();
    EXPECT_TRUE(TextLimitEdit::shownRefusal(&edit).isEmpty()) << "gone with its edit";
}

// A user name travels whole: any length, any script; only a character no
// login can carry is refused, with the user name's text (354).
TEST(UserNameEdit, TakesEveryNameALoginCarries)
{
    ShellTestEnv env;
    UserNameEdit edit;
    EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
    const QString name = QStringLiteral("op\u00e9rateur\u64cd\u4f5c\u5458") + QString(40, QLatin1Char('x'));
    type(edit, name);
    EXPECT_EQ(edit.text(), name);
    paste(edit, kLone);
    EXPECT_EQ(edit.text(), name);
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), UserNameEncoding::uncarriedCharacter());
}

// A device's text stored in an encoding before it is sent: a character
// that encoding has no byte for is refused as such (text 355, naming the
// field), not as a length.
TEST(TextLimitEdit, ACharacterTheStoredEncodingLacksIsRefusedForWhatItIs)
{
    ShellTestEnv env;
    QLineEdit edit;
    const TextLimits::Row* name = limitOf(Field::NewDeviceName, TT::Vlnet);
    TextLimitEdit::hold(&edit, name, TextLimits::Encoding::Latin1);
    type(edit, QStringLiteral("Gate \u4e2d"));
    EXPECT_EQ(edit.text(), QStringLiteral("Gate "));
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), TextTable::text(355).arg(TextTable::text(name->label)));
    type(edit, QString(40, QLatin1Char('a')));
    EXPECT_EQ(edit.text().size(), 31);
    EXPECT_EQ(TextLimitEdit::shownRefusal(&edit), TextLimits::refusal(*name));
}

// Before sending, a text the program put into an edit is checked again and
// refused in a box with the same reason the tip would give.
TEST(TextLimitEdit, TheBoxBeforeSendingSaysTheSameReason)
{
    ShellTestEnv env;
    const struct {
        const char* what;
        QString text;
        int textId;
        QString shown;
    } cases[] = {
        { "a character that cannot go", QStringLiteral("Kelp") + kLone, PasswordEncoding::kUncarriedText,
            PasswordEncoding::uncarriedCharacter() },
        { "past the page's 16 bytes", QString(8, QChar(0xE9)) + QStringLiteral("a"), 348,
            lineOf(Field::PasswordPageNewPassword) },
        { "at the page's 16 bytes", QString(8, QChar(0xE9)), -2, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogAnswers answers;
        PasswordEdit edit(nullptr, limitOf(Field::PasswordPageNewPassword));
        edit.setText(c.text);
        const bool passes = TextLimitEdit::check(nullptr, 6, &edit, limitOf(Field::PasswordPageNewPassword));
        EXPECT_EQ(passes, c.textId == -2);
        if (passes) {
            EXPECT_TRUE(answers.messages.empty());
            continue;
        }
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages.at(0).textId, c.textId);
        EXPECT_EQ(answers.messages.at(0).text, c.shown);
        EXPECT_EQ(edit.refusal(), c.shown);
    }
}

} // namespace password_edit_test
