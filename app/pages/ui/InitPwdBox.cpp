/*
 * A dialog for a device's first password. The user field shows the default user, read-only. Two
 * PasswordEdits, both limited by the transport, take the password and its confirmation. OK only
 * runs CheckInput; on success it stores the password and emits InputOk, whose connection to
 * OnClickOk reports ResultOk through doneRequest.
 */
#include "pages/ui/InitPwdBox.h"

#include "devices/ui/PasswordEdit.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// "The device takes at most %1 bytes."
constexpr int kByteLimitText = 346;

} // namespace

// Takes the transport WorkerFrame::transport() returns at construction; a later change of the
// setting does not reach this box.
InitPwdBox::InitPwdBox(QWidget* parent)
    : InitPwdBox(WorkerFrame::transport(), parent)
{
}

InitPwdBox::InitPwdBox(FirstPassword::Transport transport, QWidget* parent)
    : BaseDialogFrame(parent)
    , ui(new Form)
    , m_transport(transport)
{
    setObjectName(QStringLiteral("InitPwdBox"));
    setMinimumSize(280, 180);
    Form& f = *ui;
    const auto label = [this](const char* name, int textId) {
        auto* l = new QLabel(TextTable::text(textId), this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    const auto edit = [](QLineEdit* e, const char* name) {
        e->setObjectName(QLatin1String(name));
        e->setMinimumHeight(25);
        return e;
    };
    f.m_pLabUser = label("m_pLabUser", 12);
    f.m_pLabPwd = label("m_pLabPwd", 13);
    f.m_pLabConfirm = label("m_pLabConfirm", 74);
    f.m_pEdtUser = new UserNameEdit(this);
    edit(f.m_pEdtUser, "m_pEdtUser");
    f.m_pEdtUser->setText(QLatin1String(GKAppSetting::kDefaultUser));
    // The device sets its default user's password: the name is shown, not asked.
    f.m_pEdtUser->setReadOnly(true);
    // What the transport carries whole, and so what every login takes.
    const TextLimits::Row* limit = &FirstPassword::limit(transport);
    // Both edits use the same limit row, so the confirmation cannot hold more than the password.
    f.m_pEdtPwd = new PasswordEdit(this, limit);
    edit(f.m_pEdtPwd, "m_pEdtPwd");
    f.m_pEdtConfirm = new PasswordEdit(this, limit);
    edit(f.m_pEdtConfirm, "m_pEdtConfirm");
    f.m_pBtnOk = new QPushButton(TextTable::text(4), this);
    f.m_pBtnOk->setObjectName(QStringLiteral("m_pBtnOk"));
    f.m_pBtnOk->setMinimumSize(80, 25);
    f.m_pBtnOk->setDefault(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 15, 20, 15);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(f.m_pLabUser, 0, 0);
    grid->addWidget(f.m_pEdtUser, 0, 1);
    grid->addWidget(f.m_pLabPwd, 1, 0);
    grid->addWidget(f.m_pEdtPwd, 1, 1);
    grid->addWidget(f.m_pLabConfirm, 2, 0);
    grid->addWidget(f.m_pEdtConfirm, 2, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(f.m_pBtnOk);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // A click only checks: an empty, mismatched or refused password shows its message and leaves
    // the dialog open.
    connect(f.m_pBtnOk, &QPushButton::clicked, this, &InitPwdBox::CheckInput);
    connect(this, &InitPwdBox::InputOk, this, &InitPwdBox::OnClickOk);
}

InitPwdBox::~InitPwdBox()
{
    // Only the Form struct is deleted here; its widgets are children of the dialog, which Qt
    // deletes.
    delete ui;
}

void InitPwdBox::CheckInput()
{
    const QString typed = ui->m_pEdtPwd->text();
    // A typo in the confirmation would become the device's only password,
    // and so would a password cut or changed on its way.
    int refusal = 0;
    // The order decides the message: empty (222) first, then a mismatch (223), then the transport
    // check, so two different over-long passwords report 223.
    if (typed.isEmpty())
        refusal = 222;
    else if (typed != ui->m_pEdtConfirm->text())
        refusal = 223;
    else
        refusal = FirstPassword::check(typed, m_transport);
    // TooLong gets the byte limit on a second line, 255 over VLNet; other refusals show their own
    // text alone.
    if (refusal == FirstPassword::TooLong) {
        Dialogs::messageText(this,
            TextTable::text(FirstPassword::TooLong) + QLatin1Char('\n')
                + TextTable::text(kByteLimitText).arg(FirstPassword::maxBytes(m_transport)));
        return;
    }
    if (refusal) {
        Dialogs::message(this, refusal);
        return;
    }
    // Set only after every check passes, and before InputOk, so that its receivers read the
    // accepted password.
    m_password = typed;
    emit InputOk();
}

void InitPwdBox::OnClickOk()
{
    emit doneRequest(ResultOk, nullptr);
}
