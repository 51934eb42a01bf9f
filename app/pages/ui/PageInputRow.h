#pragma once
// The row of inputs below a batch page's table: the page's layout (the
// table over a frame "PageInputs", which 70-pages.qss styles) and the
// widgets most pages put into that row, each under its designer name.
//
//   PageInputRow row(this, tableView());
//   m_pLabelUser = row.label("m_pLabelUser");
//   m_pEditUser = row.credentialEdit("m_pEditUser");
//   m_pEditPwd = row.passwordEdit("m_pEditPwd");
//   row.stretch();
//   m_pBtnGo = row.button("m_pBtnGo");
//
// The widgets belong to the frame; the object only builds. GUI thread.
#include <QString>

class LineEdit;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class PageInputRow
{
public:
    // The devices' user and password fields take 16 characters.
    static constexpr int kCredentialLength = 16;

    // Lays `page` out: `table` taking the height, the input frame below it.
    PageInputRow(QWidget* page, QWidget* table);

    QFrame* frame() const { return m_frame; }
    QHBoxLayout* layout() const { return m_row; }

    QLabel* label(const char* name);
    // A user edit: 80 to 110 pixels, at most kCredentialLength characters.
    QLineEdit* credentialEdit(const char* name);
    // A password edit of the same size, echoing dots.
    LineEdit* passwordEdit(const char* name);
    // A free text edit, 120 to 200 pixels, without a length limit.
    QLineEdit* textEdit(const char* name);
    QCheckBox* checkBox(const char* name);
    QComboBox* comboBox(const char* name);
    QPushButton* button(const char* name);
    void stretch();

private:
    QFrame* m_frame = nullptr;
    QHBoxLayout* m_row = nullptr;
};
