#include "pages/ui/TextLimitEdit.h"

#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

TextLimitValidator::TextLimitValidator(QLineEdit* edit)
    : QValidator(edit)
    , m_edit(edit)
    , m_before(edit->text())
{
    if (edit->validator() && !qobject_cast<const TextLimitValidator*>(edit->validator()))
        m_inner = const_cast<QValidator*>(edit->validator());
    // Kept after every change, the program's too: the next change is
    // judged against the text it changes.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_before = text; });
}

void TextLimitValidator::setRows(
    const TextLimitEdit::Rows& rows, std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    m_rows.clear();
    QStringList lines;
    for (const TextLimits::Row* row : rows) {
        if (!row)
            continue;
        m_rows << row;
        lines << TextLimits::refusal(*row);
    }
    m_alsoCarriedBy = alsoCarriedBy;
    m_edit->setToolTip(lines.join(QLatin1Char('\n')));
}

bool TextLimitValidator::fits(const QString& text) const
{
    if (m_alsoCarriedBy && TextLimits::bytesOf(*m_alsoCarriedBy, text) < 0)
        return false;
    for (const TextLimits::Row* row : m_rows) {
        if (!TextLimits::fits(*row, text))
            return false;
    }
    return true;
}

QValidator::State TextLimitValidator::validate(QString& input, int& pos) const
{
    const State own = m_inner ? m_inner->validate(input, pos) : Acceptable;
    if (own == Invalid)
        return Invalid;
    if (fits(input))
        return own;
    // Shortening a text that is over the limit already (set by the
    // program, or held to another transport before) must stay possible.
    return input.size() < m_before.size() ? Intermediate : Invalid;
}

namespace TextLimitEdit
{

namespace
{

// QLineEdit's own maximum length, which cuts nothing a user would type.
constexpr int kNoMaximum = 32767;
// Between a refusal's tip and the edit it stands above.
constexpr int kTipGap = 2;

// Says the edit's tool tip, the limit's line, where the user looks when the
// edit refuses a keystroke or a paste. A tool tip goes at the next key
// event, the refused key's own release among them: it is shown at that
// release (and at once, for a refusal no key brought).
class RefusalTip : public QObject
{
public:
    explicit RefusalTip(QLineEdit* edit)
        : QObject(edit)
        , m_edit(edit)
    {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::inputRejected, this, [this] {
            m_refused = true;
            show();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyRelease && m_refused) {
            m_refused = false;
            // After the tool tip's own look at the release, which hides it.
            QMetaObject::invokeMethod(
                this, [this] { show(); }, Qt::QueuedConnection);
        } else if (watched == m_edit && event->type() == QEvent::KeyPress) {
            m_refused = false;
        }
        return false;
    }

private:
    // Under the edit, for as long as the pointer stays on it: a tip held to
    // the edit's rectangle is shown afresh even while the same text still
    // shows, on its way out after a key.
    void show()
    {
        if (m_edit->toolTip().isEmpty())
            return;
        QToolTip::showText(
            m_edit->mapToGlobal(QPoint(0, m_edit->height())), m_edit->toolTip(), m_edit, m_edit->rect());
        // Where there is no room below (the pages' edits stand at the
        // window's foot), Qt lifts the tip onto the edit, over the text
        // being typed: it goes above the edit instead.
        const QRect edit(m_edit->mapToGlobal(QPoint(0, 0)), m_edit->size());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible() && w->geometry().intersects(edit))
                w->move(w->x(), edit.top() - w->height() - kTipGap);
        }
    }

    QLineEdit* m_edit;
    bool m_refused = false;
};

// Once per edit.
void sayWhenRefused(QLineEdit* edit)
{
    static const char kSaid[] = "textLimitSaid";
    if (edit->property(kSaid).toBool())
        return;
    edit->setProperty(kSaid, true);
    new RefusalTip(edit);
}

} // namespace

TextLimitValidator* hold(QLineEdit* edit, const Rows& rows, std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    TextLimitValidator* validator = validatorOf(edit);
    if (!validator) {
        validator = new TextLimitValidator(edit);
        edit->setValidator(validator);
        sayWhenRefused(edit);
    }
    validator->setRows(rows, alsoCarriedBy);
    // The edit would cut a paste to its maximum before the validator saw
    // it: a row refuses it whole instead.
    if (!validator->rows().isEmpty())
        edit->setMaxLength(kNoMaximum);
    return validator;
}

TextLimitValidator* hold(
    QLineEdit* edit, const TextLimits::Row* row, std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    return hold(edit, Rows { row }, alsoCarriedBy);
}

void holdLength(QLineEdit* edit, const TextLimits::Row* row, int withoutRow)
{
    hold(edit, row);
    // A shorter maximum would cut a longer text the edit holds already: it
    // stays, to be refused whole before it is sent.
    if (!row)
        edit->setMaxLength(std::max(withoutRow, edit->text().size()));
}

TextLimitValidator* validatorOf(const QLineEdit* edit)
{
    return qobject_cast<TextLimitValidator*>(const_cast<QValidator*>(edit->validator()));
}

bool check(QWidget* parent, int titleId, QLineEdit* edit, const Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    const QString text = edit->text();
    const bool carried = !alsoCarriedBy || TextLimits::bytesOf(*alsoCarriedBy, text) >= 0;
    for (const TextLimits::Row* row : rows) {
        if (!row || (carried && TextLimits::fits(*row, text)))
            continue;
        refuse(parent, titleId, *row);
        edit->setFocus();
        return false;
    }
    return true;
}

bool check(QWidget* parent, int titleId, QLineEdit* edit, const TextLimits::Row* row,
    std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    return check(parent, titleId, edit, Rows { row }, alsoCarriedBy);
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
