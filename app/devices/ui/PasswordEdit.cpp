/*
 * Builds credential line edits held to one row of the limit table through TextLimitEdit's
 * validator. Each keeps its row and kind, so a later setLimit re-holds the edit with the same
 * kind, and refusal asks that validator why the current text cannot go.
 */
#include "devices/ui/PasswordEdit.h"

CredentialEdit::CredentialEdit(QWidget* parent, TextLimitEdit::Kind kind, const TextLimits::Row* limit)
    : QLineEdit(parent)
    , m_kind(kind)
{
    setLimit(limit);
}

void CredentialEdit::setLimit(const TextLimits::Row* limit)
{
    m_limit = limit;
    // hold reuses the validator already on the edit, so each later call only replaces its rows and
    // tool tip.
    TextLimitEdit::hold(this, limit, std::nullopt, m_kind);
}

QString CredentialEdit::refusal() const
{
    const TextLimitValidator* validator = TextLimitEdit::validatorOf(this);
    // With no validator, the result is empty, the same as for a text that can go.
    return validator ? validator->refusal(text()) : QString();
}

PasswordEdit::PasswordEdit(QWidget* parent, const TextLimits::Row* limit)
    : CredentialEdit(parent, TextLimitEdit::Kind::Password, limit)
{
    setEchoMode(QLineEdit::Password);
}

const TextLimits::Row* PasswordEdit::loginLimit()
{
    return TextLimits::row(TextLimits::Field::LoginPassword, TextLimits::Transport::Web);
}

UserNameEdit::UserNameEdit(QWidget* parent, const TextLimits::Row* limit)
    : CredentialEdit(parent, TextLimitEdit::Kind::UserName, limit)
{
}
