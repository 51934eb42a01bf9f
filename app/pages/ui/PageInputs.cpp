/*
 * Free functions that create a page's input widgets as children of `parent`, set their object
 * names and fix their height at 25 pixels. None of them adds a widget to a layout: the caller
 * places each one in its row. fillDefaultCredentials reads the default user and password from the
 * settings singleton.
 */
#include "pages/ui/PageInputs.h"

#include "devices/ui/PasswordEdit.h"
#include "shell/GKAppSetting.h"
#include "shell/ui/WrappingLabel.h"

#include <QLabel>
#include <QPushButton>

namespace PageInputs
{

void size(QWidget* w, const char* name, int minWidth, int maxWidth)
{
    w->setObjectName(QLatin1String(name));
    // Minimum and maximum heights are both 25, which fixes the height; the width ranges between
    // the two bounds.
    w->setMinimumSize(minWidth, 25);
    w->setMaximumSize(maxWidth, 25);
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new WrappingLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

UserNameEdit* userEdit(QWidget* parent, const char* name)
{
    auto* e = new UserNameEdit(parent);
    // Uses the default width range of 80 to 110 pixels from the declaration; passwordEdit below
    // uses the same range.
    size(e, name);
    return e;
}

PasswordEdit* passwordEdit(QWidget* parent, const char* name)
{
    auto* e = new PasswordEdit(parent);
    size(e, name);
    return e;
}

QPushButton* button(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Only a minimum is set, so a longer translated text can widen the button.
    b->setMinimumSize(72, 25);
    return b;
}

void fillDefaultCredentials(QLineEdit* user, QLineEdit* password)
{
    GKAppSetting* settings = GKAppSetting::instance();
    user->setText(settings->defaultUser());
    password->setText(settings->defaultPassword());
}

} // namespace PageInputs
