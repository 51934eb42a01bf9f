#include "devices/ui/TextLimitEdit.h"

#include "devices/PasswordEncoding.h"
#include "devices/ui/PasswordEdit.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

namespace
{

// "%1 contains a character that cannot be sent to the device."
constexpr int kUncarriedTextText = 355;

// The language text that refuses a character of a text of `kind`.
int uncarriedTextId(TextLimitEdit::Kind kind)
{
    switch (kind) {
    case TextLimitEdit::Kind::Password:
        return PasswordEncoding::kUncarriedText;
    case TextLimitEdit::Kind::UserName:
        return UserNameEncoding::kUncarriedText;
    case TextLimitEdit::Kind::DeviceText:
        break;
    }
    return kUncarriedTextText;
}

// Its line, naming the field of `row` where the text names none.
QString uncarriedLine(TextLimitEdit::Kind kind, const TextLimits::Row* row)
{
    switch (kind) {
    case TextLimitEdit::Kind::Password:
        return PasswordEncoding::uncarriedCharacter();
    case TextLimitEdit::Kind::UserName:
        return UserNameEncoding::uncarriedCharacter();
    case TextLimitEdit::Kind::DeviceText:
        break;
    }
    return TextTable::text(kUncarriedTextText).arg(row ? TextTable::text(row->label) : QString());
}

// Why `text` cannot go as `rows` say, for a text of `kind`: a character
// (with the first row, which names the field), or the row it passes. Read
// without the language table, which the line alone needs (refusalLine).
using Refusal = TextLimitValidator::Refused;

std::optional<Refusal> refusalOf(const QString& text, const TextLimitEdit::Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy, TextLimitEdit::Kind kind)
{
    const TextLimits::Row* first = nullptr;
    for (const TextLimits::Row* row : rows) {
        if (row && !first)
            first = row;
    }
    // A character first: a text that cannot go at all is refused for that,
    // whatever its length.
    const Refusal character { true, first };
    if (alsoCarriedBy && TextLimits::bytesOf(*alsoCarriedBy, text) < 0)
        return character;
    if (kind == TextLimitEdit::Kind::Password && !PasswordEncoding::carried(text))
        return character;
    if (kind == TextLimitEdit::Kind::UserName && !UserNameEncoding::carried(text))
        return character;
    for (const TextLimits::Row* row : rows) {
        if (row && TextLimits::bytesOf(row->encoding, text) < 0)
            return character;
    }
    for (const TextLimits::Row* row : rows) {
        if (row && !TextLimits::fits(*row, text))
            return Refusal { false, row };
    }
    return std::nullopt;
}

int refusalTextId(const Refusal& r, TextLimitEdit::Kind kind)
{
    return r.character ? uncarriedTextId(kind) : TextLimits::refusalText(*r.row);
}

QString refusalLine(const Refusal& r, TextLimitEdit::Kind kind)
{
    return r.character ? uncarriedLine(kind, r.row) : TextLimits::refusal(*r.row);
}

} // namespace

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

void TextLimitValidator::setRows(const TextLimitEdit::Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy, TextLimitEdit::Kind kind)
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
    m_kind = kind;
    m_edit->setToolTip(lines.join(QLatin1Char('\n')));
}

QString TextLimitValidator::refusal(const QString& text) const
{
    const auto refused = refusalOf(text, m_rows, m_alsoCarriedBy, m_kind);
    return refused ? refusalLine(*refused, m_kind) : QString();
}

QString TextLimitValidator::lastRefusal() const
{
    return m_lastRefusal ? refusalLine(*m_lastRefusal, m_kind) : QString();
}

QValidator::State TextLimitValidator::validate(QString& input, int& pos) const
{
    const State own = m_inner ? m_inner->validate(input, pos) : Acceptable;
    if (own == Invalid) {
        // A character the edit's own validator does not take.
        m_lastRefusal = Refusal { true, m_rows.isEmpty() ? nullptr : m_rows.front() };
        return Invalid;
    }
    const auto refused = refusalOf(input, m_rows, m_alsoCarriedBy, m_kind);
    if (!refused)
        return own;
    // Shortening a text that is over the limit already (set by the
    // program, or held to another transport before) must stay possible.
    if (input.size() < m_before.size())
        return Intermediate;
    m_lastRefusal = *refused;
    return Invalid;
}

namespace TextLimitEdit
{

namespace
{

// QLineEdit's own maximum length, which cuts nothing a user would type.
constexpr int kNoMaximum = 32767;
// Between a refusal's tip and the edit it stands beside.
constexpr int kTipGap = 2;
// A refusal's line is broken into lines no wider than this.
constexpr int kTipWidth = 420;

const char kTipName[] = "RefusalTip";
const char kTipOwnerName[] = "textLimitRefusalTip";

// Says why the edit refused a keystroke or a paste, in a tip under the
// edit (above it where the screen has no room below), for as long as the
// user has not typed again nor left the edit: a tip of its own, which
// neither the pointer resting on the edit nor Qt's tool-tip timers take
// away. While it shows, the edit's own tool tip keeps out of its way, and
// it follows the edit as the window lays it out.
class RefusalTip : public QObject
{
public:
    explicit RefusalTip(QLineEdit* edit)
        : QObject(edit)
        , m_edit(edit)
        , m_label(new QLabel(edit, Qt::ToolTip | Qt::FramelessWindowHint))
    {
        setObjectName(QLatin1String(kTipOwnerName));
        m_label->setObjectName(QLatin1String(kTipName));
        m_label->setAttribute(Qt::WA_ShowWithoutActivating);
        m_label->setForegroundRole(QPalette::ToolTipText);
        m_label->setBackgroundRole(QPalette::ToolTipBase);
        m_label->setPalette(QToolTip::palette());
        m_label->setAutoFillBackground(true);
        m_label->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_label->setMargin(3);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->hide();
        m_label->installEventFilter(this);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::inputRejected, this, [this] { show(); });
        // Typed again: the text changed (a refused key shows the tip anew).
        connect(edit, &QLineEdit::textChanged, this, [this] { hide(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Its size settles once it is shown with the font and the frame of
        // a tip, and the edit moves as the window lays it out: placed again
        // each time, so that it stands clear of the edit.
        if (m_label->isVisible() && (type == QEvent::Resize || type == QEvent::Move)
            && (watched == m_label || m_followed.contains(watched)))
            place();
        if (watched != m_edit)
            return false;
        switch (type) {
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            hide();
            break;
        case QEvent::ToolTip:
            // The refusal says more than the limits the edit's tool tip lists.
            return m_label->isVisible();
        default:
            break;
        }
        return false;
    }

    QString shown() const { return m_label->isVisible() ? m_label->text() : QString(); }

private:
    void show()
    {
        const TextLimitValidator* validator = validatorOf(m_edit);
        QString line = validator ? validator->lastRefusal() : QString();
        if (line.isEmpty())
            line = m_edit->toolTip();
        if (line.isEmpty())
            return;
        m_label->setText(line);
        const QMargins frame = m_label->contentsMargins();
        const int width = std::min(kTipWidth,
            m_label->fontMetrics().horizontalAdvance(line) + frame.left() + frame.right()
                + 2 * m_label->margin() + 2);
        m_label->setFixedWidth(width);
        m_label->adjustSize();
        // The edit and the widgets it stands in, up to its window: where
        // any of them moves, the tip follows.
        if (m_followed.isEmpty()) {
            for (QWidget* w = m_edit; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
                if (w != m_edit)
                    w->installEventFilter(this);
                m_followed << w;
            }
        }
        place();
        m_label->show();
    }

    void hide()
    {
        m_label->hide();
        for (QObject* w : qAsConst(m_followed)) {
            if (w != m_edit)
                w->removeEventFilter(this);
        }
        m_followed.clear();
    }

    // Under the edit, or above it where the screen has no room below.
    void place()
    {
        const QRect edit(m_edit->mapToGlobal(QPoint(0, 0)), m_edit->size());
        QPoint at(edit.left(), edit.bottom() + 1 + kTipGap);
        const QScreen* screen = m_edit->screen();
        if (screen && at.y() + m_label->height() > screen->availableGeometry().bottom())
            at.setY(edit.top() - m_label->height() - kTipGap);
        if (screen)
            at.setX(std::max(screen->availableGeometry().left(),
                std::min(at.x(), screen->availableGeometry().right() - m_label->width())));
        if (m_label->pos() != at)
            m_label->move(at);
    }

    QLineEdit* m_edit;
    QLabel* m_label;
    // The widgets whose moves the tip follows while it shows.
    QList<QObject*> m_followed;
};

// Once per edit.
RefusalTip* tipOf(const QLineEdit* edit)
{
    return static_cast<RefusalTip*>(
        edit->findChild<QObject*>(QLatin1String(kTipOwnerName), Qt::FindDirectChildrenOnly));
}

void sayWhenRefused(QLineEdit* edit)
{
    if (!tipOf(edit))
        new RefusalTip(edit);
}

} // namespace

TextLimitValidator* hold(
    QLineEdit* edit, const Rows& rows, std::optional<TextLimits::Encoding> alsoCarriedBy, Kind kind)
{
    TextLimitValidator* validator = validatorOf(edit);
    if (!validator) {
        validator = new TextLimitValidator(edit);
        edit->setValidator(validator);
        sayWhenRefused(edit);
    }
    validator->setRows(rows, alsoCarriedBy, kind);
    // The edit would cut a paste to its maximum before the validator saw
    // it: a row refuses it whole instead.
    edit->setMaxLength(kNoMaximum);
    return validator;
}

TextLimitValidator* hold(
    QLineEdit* edit, const TextLimits::Row* row, std::optional<TextLimits::Encoding> alsoCarriedBy, Kind kind)
{
    return hold(edit, Rows { row }, alsoCarriedBy, kind);
}

TextLimitValidator* validatorOf(const QLineEdit* edit)
{
    return qobject_cast<TextLimitValidator*>(const_cast<QValidator*>(edit->validator()));
}

QString shownRefusal(const QLineEdit* edit)
{
    const RefusalTip* tip = tipOf(edit);
    return tip ? tip->shown() : QString();
}

namespace
{

// The edit stands for itself, not inside a spin box, a combo box or Qt's
// file dialog, whose edits Qt builds and reads.
bool ownEdit(const QLineEdit* edit, const QWidget* root)
{
    for (const QObject* p = edit->parent(); p; p = p->parent()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p)
            || qobject_cast<const QFileDialog*>(p))
            return false;
        if (p == root)
            break;
    }
    return true;
}

QString pathOf(const QObject* object, const QWidget* root)
{
    QStringList names;
    for (const QObject* o = object; o && o != root; o = o->parent())
        names.prepend(
            o->objectName().isEmpty() ? QLatin1String(o->metaObject()->className()) : o->objectName());
    if (root)
        names.prepend(root->objectName().isEmpty() ? QLatin1String(root->metaObject()->className())
                                                   : root->objectName());
    return names.join(QLatin1Char('/'));
}

} // namespace

QStringList unheldEdits(const QWidget* root)
{
    QStringList found;
    if (!root)
        return found;
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!ownEdit(edit, root))
            continue;
        const TextLimitValidator* held = validatorOf(edit);
        const bool password = qobject_cast<const PasswordEdit*>(edit) != nullptr;
        QString fault;
        if (!held && !unheldOf(edit))
            fault = QStringLiteral("held to no row and marked as no number or unsent text");
        else if (edit->echoMode() != QLineEdit::Normal && !password)
            fault = QStringLiteral("hides its text, yet is no PasswordEdit");
        else if (held && held->kind() == Kind::Password && !password)
            fault = QStringLiteral("held as a password, yet is no PasswordEdit");
        else if (held && unheldOf(edit))
            fault = QStringLiteral("held to rows, yet marked as no text a device keeps");
        if (!fault.isEmpty())
            found << pathOf(edit, root) + QStringLiteral(": ") + fault;
    }
    return found;
}

bool check(QWidget* parent, int titleId, QLineEdit* edit, const Rows& rows,
    std::optional<TextLimits::Encoding> alsoCarriedBy)
{
    const TextLimitValidator* held = validatorOf(edit);
    const auto refused = refusalOf(edit->text(), rows, alsoCarriedBy, held ? held->kind() : Kind::DeviceText);
    if (!refused)
        return true;
    const Kind kind = held ? held->kind() : Kind::DeviceText;
    Dialogs::MessageRequest request;
    request.parent = parent;
    request.textId = refusalTextId(*refused, kind);
    request.text = refusalLine(*refused, kind);
    request.titleId = titleId;
    request.title = TextTable::text(titleId);
    Dialogs::message(request);
    edit->setFocus();
    return false;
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
