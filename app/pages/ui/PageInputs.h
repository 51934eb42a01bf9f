#pragma once
// The widgets of a batch page's input row, made to the pages' common sizes
// and with their object names set (the style sheet and the tests find them
// by name). A page builds its row from these, lays it out with
// BatchPage::addInputRow and gives the edition's looks with
// BatchPage::applyPageLooks:
//
//   QHBoxLayout* row = nullptr;
//   f.inputs = addInputRow(row);
//   f.m_pLabelUser = PageInputs::label(f.inputs, "m_pLabelUser");
//   f.m_pEditUser = PageInputs::userEdit(f.inputs, "m_pEditUser");
//   f.m_pEditPwd = PageInputs::passwordEdit(f.inputs, "m_pEditPwd");
//   f.m_pBtnReboot = PageInputs::button(f.inputs, "m_pBtnReboot");
//
// GUI thread.
#include "devices/ui/PasswordEdit.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace PageInputs
{

// `w` named `name`, 25 pixels high and `minWidth` to `maxWidth` wide.
void size(QWidget* w, const char* name, int minWidth = 80, int maxWidth = 110);
// A label of an input row: one line while the row has room, broken between
// words when it is narrow (WrappingLabel).
QLabel* label(QWidget* parent, const char* name);
// The user name a batch logs in with: every character a login carries,
// at any length (UserNameEdit).
UserNameEdit* userEdit(QWidget* parent, const char* name);
// The password a batch logs in with: every password the program sets
// (PasswordEdit, held to a login's row).
PasswordEdit* passwordEdit(QWidget* parent, const char* name);
// An action button, at least 72 by 25 pixels.
QPushButton* button(QWidget* parent, const char* name);
// Fills the two edits with the settings' default user and password.
void fillDefaultCredentials(QLineEdit* user, QLineEdit* password);

} // namespace PageInputs
