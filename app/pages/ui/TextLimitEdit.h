#pragma once
// Line edits held to the limit of the field their text goes to
// (TextLimits, devices/params/TextLimits.h): the edit refuses a keystroke
// or a paste that would take its text past the row of the transport that
// will send it, and then says the limit in a tool tip at the edit; its own
// tool tip says it too. Before sending, the page checks the text again,
// since the program may have set a longer one or the transport may have
// changed since, and refuses it with the same line in a box:
//
//   TextLimitEdit::hold(m_pEditName, TextLimits::row(Field::DeviceName, Transport::Vlnet));
//   ...
//   if (!TextLimitEdit::check(this, row().refusalTitle, m_pEditName, nameRow))
//       return;                                  // refused, the focus on the edit
//
// GUI thread.
#include "devices/params/TextLimits.h"

#include <QString>
#include <QValidator>
#include <optional>

class QLineEdit;
class QWidget;

// The validator hold() gives an edit. A text that fits the row (and that
// the second encoding, when one is set, carries too) is Acceptable; one
// that does not but is shorter than the edit's text before the change is
// Intermediate, so that a text set by the program can be edited down; any
// other is Invalid, which the edit refuses. Without a row every text is
// Acceptable.
class TextLimitValidator : public QValidator
{
    Q_OBJECT

public:
    explicit TextLimitValidator(QLineEdit* edit);

    void setRow(const TextLimits::Row* row, std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
    const TextLimits::Row* row() const { return m_row; }
    // The text fits the row and the second encoding carries it.
    bool fits(const QString& text) const;

    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* m_edit = nullptr;
    const TextLimits::Row* m_row = nullptr;
    std::optional<TextLimits::Encoding> m_alsoCarriedBy;
    // The edit's text as it stood before the change being validated.
    QString m_before;
};

namespace TextLimitEdit
{

// Holds `edit` to `row` (null: no limit), replacing a limit it had. With
// `alsoCarriedBy`, a character that encoding has no byte for is refused as
// well (a text stored in it before it is sent in the row's). The edit's
// validator; it takes the place of any other.
TextLimitValidator* hold(QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
// For an edit whose every character takes one byte (a LineEdit: printable
// ASCII): its maximum length is the row's bytes (without a row,
// `withoutRow`), or the length of the text it holds where that is longer
// (never cut: the check before sending refuses it), and it says the limit
// as hold() does.
void holdLength(QLineEdit* edit, const TextLimits::Row* row, int withoutRow);
// The validator hold() gave `edit`; null for an edit it never held.
TextLimitValidator* validatorOf(const QLineEdit* edit);

// True when `row` is null or the text of `edit` fits it and the second
// encoding carries it; else the refusal box (`row`'s line, warning
// icon, OK only, title `titleId`), the focus on `edit`, and false.
bool check(QWidget* parent, int titleId, QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
// The refusal box alone.
void refuse(QWidget* parent, int titleId, const TextLimits::Row& row);

} // namespace TextLimitEdit
