#pragma once
// The edits of a device's credentials: PasswordEdit, the one edit in which
// a user types a device password, to set it or to log in with it, and
// UserNameEdit, the one edit of a user name a login sends.
//
// A PasswordEdit takes every character PasswordEncoding carries (every
// transport sends a password as its UTF-8 bytes, every login too: é, €
// and 中 alike), so that a password the program sets, on any page, can be
// typed again into every login. It is held to one row of the limit table
// (TextLimits), counted in those bytes:
//
//   - an edit that logs in (the login page's, the batch pages' and the
//     search panel's, the settings' default password that fills them) to
//     LoginPassword, which is no shorter than any password a row lets the
//     program set (the build checks it);
//   - an edit that sets a new password to the row of the field it goes to:
//     the password page's own 16 bytes, the single-device dialog's slot of
//     the session's device, the first password's block of its transport,
//     the activation's 1000 bytes.
//
// A user name travels whole: a UserNameEdit takes every character
// UserNameEncoding carries, at any length unless a row is given.
//
// What an edit cannot take (a character that cannot go, a text past its
// row) is refused whole, typed or pasted, and the tip at the edit says why
// (TextLimitEdit.h): nothing is cut or dropped without a word. The device's
// own rules on a new password (its length, its kinds of characters) are
// checked where they were, after the edit.
//
//   auto* login = new PasswordEdit(parent);                       // logs in
//   auto* set = new PasswordEdit(parent, TextLimits::row(Field::PasswordPageNewPassword, t));
//   set->setLimit(otherRow);                                      // the transport changed
//
// GUI thread.
#include "devices/params/TextLimits.h"
#include "devices/ui/TextLimitEdit.h"

#include <QLineEdit>

class CredentialEdit : public QLineEdit
{
    Q_OBJECT

public:
    // The row the edit is held to now (null: none).
    const TextLimits::Row* limit() const { return m_limit; }
    // Holds the edit to `limit` instead (null: no length).
    void setLimit(const TextLimits::Row* limit);
    // Why the edit's text cannot go as its row says (a text the program
    // put there); empty when it can.
    QString refusal() const;

protected:
    CredentialEdit(QWidget* parent, TextLimitEdit::Kind kind, const TextLimits::Row* limit);

private:
    TextLimitEdit::Kind m_kind;
    const TextLimits::Row* m_limit = nullptr;
};

class PasswordEdit : public CredentialEdit
{
    Q_OBJECT

public:
    // Held to `limit`, by default the row of a login's password.
    explicit PasswordEdit(QWidget* parent = nullptr, const TextLimits::Row* limit = loginLimit());

    // A login's password (the same over either transport).
    static const TextLimits::Row* loginLimit();
};

class UserNameEdit : public CredentialEdit
{
    Q_OBJECT

public:
    explicit UserNameEdit(QWidget* parent = nullptr, const TextLimits::Row* limit = nullptr);
};
