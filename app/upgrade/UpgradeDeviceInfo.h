#pragma once
// The result record of one device of a batch firmware upgrade: the eleven
// columns of its row in the day's workbook and the texts of the upgrade's
// reason codes. The header and reason texts are the same in every language;
// the reasons keep their wording, as files and support read them.
//
// A failure's reason is one for the device's row on the upgrade page and
// for the workbook (failureOf): an upload the device refused with its own
// word says that word's reason, not the interrupted upload's. The row says
// it in the language table's words (UpgradeTask::reasonShown), the
// workbook in the reason table's, or, where no reason code says it, both
// as the device wrote it.
//
// GUI thread only.
#include "upgrade/SearchDeviceInfo.h"

// The reason codes of an upgrade record (13 has no text).
enum UpgradeFailReason {
    NoReason = 0,
    UnknownReason = 1,
    SearchTimedOut = 2, // the text keeps its "%1"
    VersionNotChanged = 3,
    StoppedWhileHolding = 4,
    StoppedWhileSearching = 5,
    StoppedWhileRebooting = 6,
    LoginFailed = 7,
    UploadDisconnected = 8,
    UploadFailed = 9,
    ReadFileFailed = 10,
    InvalidFile = 11,
    FileNotMatching = 12,
    UsernameError = 14,
    UsernameOrPasswordError = 15,
};

// Why a device's upgrade failed: a reason code, and the device's word for
// its refusal of the upload where no code says what the word does (empty
// otherwise).
struct UpgradeFailure {
    int code = NoReason;
    QString word;
};

class UpgradeDeviceInfo : public SearchDeviceInfo
{
    Q_OBJECT

public:
    using SearchDeviceInfo::SearchDeviceInfo;

    // The failure a report of `code` stands for, with `refusal` the
    // device's answer to its upload (DeviceInfo::uploadRefusal): for an
    // interrupted upload (8) that the device answered with a word, the code
    // whose text says the same (the image unreadable, invalid or for
    // another device: 10, 11, 12), else code 8 with the word; any other
    // code as it is.
    static UpgradeFailure failureOf(int code, const QString& refusal);
    // The language-table number of a reason code's text on the device's
    // row; -1 for a code the table has no text for.
    static int reasonTextId(int code);
    // Finishes the record as failed with the failure's reason: the device's
    // word, else the code's text.
    void failWith(const UpgradeFailure& failure);

    // "Mac", "S/N", "P2P", "Name", "IP", "Old Version", "New Version",
    // "Start Time", "Finished Time", "Result", "Reason" for columns 0 to 10.
    QMap<int, QString> columns() const override;
    QString reasonText(int code) const override;
    // The record's value of a column as the workbook holds it
    // (WorkbookReader::fitText); the times as local time
    // "yyyy-MM-dd hh:mm:ss", empty while not set.
    QString cellText(int column) const override;
    int columnCount() const override;

private:
    QString rawCellText(int column) const;
};
