#pragma once
// Line edits held to the limit of the field their text goes to
// (TextLimits, devices/params/TextLimits.h): the edit refuses a keystroke
// or a paste that would take its text past the row of the transport that
// will send it (or past a page's own rule for the text, a row as well), and
// then says the limit in a tool tip at the edit; its own tool tip says it
// too. Nothing is cut: a paste past a limit is refused whole. Before
// sending, the page checks the text again, since the program may have set a
// longer one or the transport may have changed since, and refuses it with
// the same line in a box:
//
//   TextLimitEdit::hold(m_pEditName, TextLimits::row(Field::DeviceName, Transport::Vlnet));
//   ...
//   if (!TextLimitEdit::check(this, row().refusalTitle, m_pEditName, nameRow))
//       return;                                  // refused, the focus on the edit
//
// GUI thread.
#include "devices/params/TextLimits.h"

#include <QPointer>
#include <QString>
#include <QValidator>
#include <QVector>
#include <optional>

class QLineEdit;
class QWidget;
class TextLimitValidator;

namespace TextLimitEdit
{

// The rows an edit's text goes to (a field and a page's own rule for it).
using Rows = QVector<const TextLimits::Row*>;

} // namespace TextLimitEdit

// The validator hold() gives an edit. A text that fits every row (and that
// the second encoding, when one is set, carries too) is Acceptable; one
// that does not but is shorter than the edit's text before the change is
// Intermediate, so that a text set by the program can be edited down; any
// other is Invalid, which the edit refuses. Without a row every text is
// Acceptable. The validator the edit had before (a LineEdit's characters)
// is asked first, and what it refuses stays refused.
class TextLimitValidator : public QValidator
{
    Q_OBJECT

public:
    explicit TextLimitValidator(QLineEdit* edit);

    void setRows(
        const TextLimitEdit::Rows& rows, std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
    const TextLimitEdit::Rows& rows() const { return m_rows; }
    // The text fits every row and the second encoding carries it.
    bool fits(const QString& text) const;

    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* m_edit = nullptr;
    // The edit's validator before hold(), owned by the edit.
    QPointer<QValidator> m_inner;
    TextLimitEdit::Rows m_rows;
    std::optional<TextLimits::Encoding> m_alsoCarriedBy;
    // The edit's text as it stood before the change being validated.
    QString m_before;
};

namespace TextLimitEdit
{

// Holds `edit` to `rows` (nulls among them left out; none: no limit),
// replacing a limit it had. With `alsoCarriedBy`, a character that encoding
// has no byte for is refused as well (a text stored in it before it is sent
// in the rows'). The edit's validator, in front of any it had; a maximum
// length the edit had gives way, so that what a row refuses is refused
// whole instead of cut to that length.
TextLimitValidator* hold(
    QLineEdit* edit, const Rows& rows, std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
TextLimitValidator* hold(QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
// For an edit whose every character takes one byte (a LineEdit: printable
// ASCII) and that needs a limit without a row: held to `row` as hold()
// holds it, and without a row at most `withoutRow` characters long (or the
// length of the text it holds, where that is longer: never cut, the check
// before sending refuses it).
void holdLength(QLineEdit* edit, const TextLimits::Row* row, int withoutRow);
// The validator hold() gave `edit`; null for an edit it never held.
TextLimitValidator* validatorOf(const QLineEdit* edit);

// True when the text of `edit` fits every row of `rows` (nulls left out)
// and the second encoding carries it; else the refusal box (the line of the
// first row it does not fit, warning icon, OK only, title `titleId`), the
// focus on `edit`, and false.
bool check(QWidget* parent, int titleId, QLineEdit* edit, const Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
bool check(QWidget* parent, int titleId, QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
// The refusal box alone.
void refuse(QWidget* parent, int titleId, const TextLimits::Row& row);

} // namespace TextLimitEdit
