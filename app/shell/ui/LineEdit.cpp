#include "shell/ui/LineEdit.h"

#include "shell/ui/EditMarks.h"

#include <QRegularExpressionValidator>

// Inside the class, ")-_" is a range: together with the other characters it
// admits every printable ASCII character from "!" to "~" and nothing else.
static const char kCustomPattern[] = "^[A-Za-z0-9`~!@#$%^&*()-_=+|{};:'\",<.>/?]*$";

customValidator::customValidator(QObject* parent)
    : QValidator(parent)
    , m_pattern(QString::fromLatin1(kCustomPattern))
{
}

QValidator::State customValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    // "$" also matches before a final line break; the match must cover the
    // whole text, or "abc\n" would pass.
    const QRegularExpressionMatch match = m_pattern.match(input);
    return match.hasMatch() && match.capturedLength() == input.size() ? Acceptable : Invalid;
}

Latin1Validator::Latin1Validator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State Latin1Validator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    for (const QChar c : qAsConst(input)) {
        const ushort u = c.unicode();
        if (u > 0xFF || u < 0x20 || (u >= 0x7F && u < 0xA0))
            return Invalid;
    }
    return Acceptable;
}

PortValidator::PortValidator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State PortValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Acceptable;
    for (QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    if (input.size() >= 2 && input.at(0) == QLatin1Char('0'))
        return Invalid;
    bool ok = false;
    const int port = input.toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? Acceptable : Invalid;
}

LineEdit::LineEdit(QWidget* parent, int maximumLength)
    : QLineEdit(parent)
    , m_maxLength(maximumLength)
{
    m_validator = new customValidator(this);
    setValidator(m_validator);
    // The edit itself keeps a paste of several characters within the limit;
    // doTextChanged alone could only take back one character per edit.
    setMaxLength(qMax(0, maximumLength));
    connect(this, &QLineEdit::textEdited, this, &LineEdit::doTextChanged);
}

void LineEdit::doTextChanged()
{
    if (text().toLatin1().size() > m_maxLength && cursorPosition() > 0) {
        cursorBackward(false, 1);
        del();
    }
}

IPLineEdit::IPLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Digits and dots only, as long as the longest dotted address; whether
    // the text is an address is checked when it is used. The validator
    // alone bounds the length: a maximum length would cut a longer paste
    // ("192.168.100.2001") into another address instead of refusing it.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,15}")), this));
    EditMarks::markUnheld(this, EditMarks::Unheld::Number);
}
