#include "pages/ui/TextLimitEdit.h"

#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QLineEdit>
#include <QToolTip>

TextLimitValidator::TextLimitValidator(QLineEdit* edit)
    : QValidator(edit)
    , m_edit(edit)
    , m_before(edit->text())
{
    // Kept after every change, the program's too: the next change is
    // judged against the text it changes.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_before = text; });
}

void TextLimitValidator::setRow(const TextLimits::Row* row, std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    m_row = row;
    m_alsoCarriedBy = alsoCarriedBy;
    m_edit->setToolTip(row ? TextLimits::refusal(*row) : QString());
}

bool TextLimitValidator::fits(const QString& text) const
{
    if (m_alsoCarriedBy && TextLimits::bytesOf(*m_alsoCarriedBy, text) < 0)
        return false;
    return !m_row || TextLimits::fits(*m_row, text);
}

QValidator::State TextLimitValidator::validate(QString& input, int&) const
{
    if (fits(input))
        return Acceptable;
    // Shortening a text that is over the limit already (set by the
    // program, or held to another transport before) must stay possible.
    return input.size() < m_before.size() ? Intermediate : Invalid;
}

namespace TextLimitEdit
{

namespace
{

// A refused keystroke or paste shows the edit's tool tip, the limit's
// line, where the user looks. Connected once per edit.
void sayWhenRefused(QLineEdit* edit)
{
    static const char kSaid[] = "textLimitSaid";
    if (edit->property(kSaid).toBool())
        return;
    edit->setProperty(kSaid, true);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] {
        if (!edit->toolTip().isEmpty())
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), edit->toolTip(), edit);
    });
}

} // namespace

TextLimitValidator* hold(
    QLineEdit* edit, const TextLimits::Row* row, std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    TextLimitValidator* validator = validatorOf(edit);
    if (!validator) {
        validator = new TextLimitValidator(edit);
        edit->setValidator(validator);
        sayWhenRefused(edit);
    }
    validator->setRow(row, alsoCarriedBy);
    return validator;
}

void holdLength(QLineEdit* edit, const TextLimits::Row* row, int withoutRow)
{
    edit->setMaxLength(row ? row->bytes : withoutRow);
    edit->setToolTip(row ? TextLimits::refusal(*row) : QString());
    sayWhenRefused(edit);
}

TextLimitValidator* validatorOf(const QLineEdit* edit)
{
    return qobject_cast<TextLimitValidator*>(const_cast<QValidator*>(edit->validator()));
}

bool check(QWidget* parent, int titleId, QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    if (!row)
        return true;
    const QString text = edit->text();
    const bool carried = !alsoCarriedBy || TextLimits::bytesOf(*alsoCarriedBy, text) >= 0;
    if (carried && TextLimits::fits(*row, text))
        return true;
    refuse(parent, titleId, *row);
    edit->setFocus();
    return false;
}

void refuse(QWidget* parent, int titleId, const TextLimits::Row& row)
{
    Dialogs::MessageRequest request;
    request.parent = parent;
    request.textId = TextLimits::refusalText(row);
    request.text = TextLimits::refusal(row);
    request.titleId = titleId;
    request.title = TextTable::text(titleId);
    Dialogs::message(request);
}

} // namespace TextLimitEdit
