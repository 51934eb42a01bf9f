#pragma once
// What the two upgrade pages (UpgradeFrame, the batch upgrade, and
// AutoUpgrade, the unattended one) share: the front of their input rows (the
// firmware file, then the credentials) and its texts, the firmware file
// dialog, and their boxes about the file and the checked rows, which carry a
// style sheet of their own.
//
//   UpgradePages::layFront(row, common());
//   if (!UpgradePages::takeChecked(*this, true, Dialogs::kNoticeTitle, sheet))
//       return;
//
// GUI thread.
#include <QString>

class BatchPage;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace UpgradePages
{

// The style sheet of the boxes about the file and the checked rows.
inline constexpr const char* kMessageStyleSheet = "border:1px solid rgb(134, 134, 134);";

// The inputs both pages have, as each page's form names them.
struct CommonInputs {
    QLabel* fileLabel = nullptr;
    QLineEdit* filePath = nullptr;
    QPushButton* open = nullptr;
    QLabel* userLabel = nullptr;
    QLineEdit* user = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* upgrade = nullptr;
};

// The firmware file's path edit, "m_pEditFilePath" in both pages.
QLineEdit* filePathEdit(QFrame* inputs);
// The front of the row: the file (its path takes the row's spare width) and
// its open button, a gap, then the user and the password with their labels.
void layFront(QHBoxLayout* row, const CommonInputs& inputs);
// The texts of the inputs both pages have.
void retranslate(const CommonInputs& inputs);

// The filter of the firmware file dialog: the filter text and `patterns`
// (the page's file types).
QString firmwareFilter(const QString& patterns);
// The firmware file dialog with `filter`: the chosen path, empty when
// cancelled.
QString chooseFirmware(QWidget* parent, const QString& filter);

// A box of text `textId` under title `title`, with `styleSheet` on the
// dialog (none when empty).
void message(QWidget* parent, int textId, int title, int buttons, int icon, const QString& styleSheet);
// The checked devices into the page's work list only, or into both lists
// (both cleared first, as the batch protocol's steps 1 to 3); text 51
// (under `title`, with `styleSheet`) and false when none is checked.
bool takeChecked(BatchPage& page, bool bothLists, int title, const QString& styleSheet);

} // namespace UpgradePages
