#pragma once
// Line edits held to the limit of the field their text goes to
// (TextLimits, devices/params/TextLimits.h): the edit refuses a keystroke
// or a paste that would take its text past the row of the transport that
// will send it (or past a page's own rule for the text, a row as well), or
// that holds a character the text cannot go with, and then says why in a
// tip at the edit (RefusalTip below); its own tool tip says the limits.
// Nothing is cut: a paste past a limit is refused whole. Before sending,
// the page checks the text again, since the program may have set a longer
// one or the transport may have changed since, and refuses it with the
// same line in a box:
//
//   TextLimitEdit::hold(m_pEditName, TextLimits::row(Field::DeviceName, Transport::Vlnet));
//   ...
//   if (!TextLimitEdit::check(this, row().refusalTitle, m_pEditName, nameRow))
//       return;                                  // refused, the focus on the edit
//
// A password is typed into a PasswordEdit (devices/ui/PasswordEdit.h), which
// holds itself so, with the characters PasswordEncoding carries. An edit
// whose text no device keeps says so where it is built (markUnheld, of the
// shell's EditMarks.h).
//
// GUI thread.
#include "devices/params/TextLimits.h"
#include "shell/ui/EditMarks.h"

#include <QPointer>
#include <QString>
#include <QStringList>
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

// What a text is, for the line that refuses a character it cannot go with.
enum class Kind {
    // A text the device keeps (a name): text 355 with the field's label.
    DeviceText,
    // A password (PasswordEncoding::uncarriedCharacter, text 257).
    Password,
    // A user name (UserNameEncoding::uncarriedCharacter, text 354).
    UserName,
};

} // namespace TextLimitEdit

// The validator hold() gives an edit. A text that fits every row (and that
// the second encoding, when one is set, carries too) is Acceptable; one
// that does not but is shorter than the edit's text before the change is
// Intermediate, so that a text set by the program can be edited down; any
// other is Invalid, which the edit refuses, and the reason is kept for the
// tip that says it. Without a row every text the encoding of the edit's
// kind carries is Acceptable. The validator the edit had before is asked
// first, and what it refuses stays refused.
class TextLimitValidator : public QValidator
{
    Q_OBJECT

public:
    explicit TextLimitValidator(QLineEdit* edit);

    void setRows(const TextLimitEdit::Rows& rows,
        std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt,
        TextLimitEdit::Kind kind = TextLimitEdit::Kind::DeviceText);
    const TextLimitEdit::Rows& rows() const { return m_rows; }
    TextLimitEdit::Kind kind() const { return m_kind; }
    // Why `text` cannot go: a character it cannot go with, or the line of
    // the first row it passes; empty when it fits.
    QString refusal(const QString& text) const;
    bool fits(const QString& text) const { return refusal(text).isEmpty(); }
    // Why the last text this validator refused was refused.
    QString lastRefusal() const;

    State validate(QString& input, int& pos) const override;

    // A refusal as validate() finds it: a character (the first row naming
    // the field), or the row a text passes.
    struct Refused {
        bool character = false;
        const TextLimits::Row* row = nullptr;
    };

private:
    QLineEdit* m_edit = nullptr;
    // The edit's validator before hold(), owned by the edit.
    QPointer<QValidator> m_inner;
    TextLimitEdit::Rows m_rows;
    std::optional<TextLimits::Encoding> m_alsoCarriedBy;
    TextLimitEdit::Kind m_kind = TextLimitEdit::Kind::DeviceText;
    // The edit's text as it stood before the change being validated.
    QString m_before;
    mutable std::optional<Refused> m_lastRefusal;
};

namespace TextLimitEdit
{

// Holds `edit` to `rows` (nulls among them left out; none: no limit),
// replacing a limit it had. With `alsoCarriedBy`, a character that encoding
// has no byte for is refused as well (a text stored in it before it is sent
// in the rows'). `kind` chooses the line that refuses a character. The
// edit's validator, in front of any it had; a maximum length the edit had
// gives way, so that what a row refuses is refused whole instead of cut to
// that length.
TextLimitValidator* hold(QLineEdit* edit, const Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt, Kind kind = Kind::DeviceText);
TextLimitValidator* hold(QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt, Kind kind = Kind::DeviceText);
// The validator hold() gave `edit`; null for an edit it never held.
TextLimitValidator* validatorOf(const QLineEdit* edit);

// The refusal the tip at `edit` shows; empty while none shows.
QString shownRefusal(const QLineEdit* edit);

// What an edit is whose text no device keeps or checks as typed, said where
// the edit is built, so that every other edit is found held (unheldEdits):
// the shell's marks (shell/ui/EditMarks.h), which its own edits use.
using EditMarks::markUnheld;
using EditMarks::Unheld;
using EditMarks::unheldOf;

// The line edits under `root` (its own edits, not the parts of a spin box,
// a combo box or a file dialog) that are held to nothing and marked as
// nothing, or that hide their text or are held as a password without being
// a PasswordEdit: each as the path of object names from `root` and what is
// wrong. The check of the program's edits looks for them on every page and
// dialog; the dialogs' one road (Dialogs::exec) says them as faults.
QStringList unheldEdits(const QWidget* root);

// True when the text of `edit` fits every row of `rows` (nulls left out)
// and the second encoding carries it; else the refusal box (why, warning
// icon, OK only, title `titleId`), the focus on `edit`, and false.
bool check(QWidget* parent, int titleId, QLineEdit* edit, const Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
bool check(QWidget* parent, int titleId, QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy = std::nullopt);
// The refusal box alone.
void refuse(QWidget* parent, int titleId, const TextLimits::Row& row);

} // namespace TextLimitEdit
