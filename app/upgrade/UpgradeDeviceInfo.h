#pragma once
// The result record of one device of a batch firmware upgrade: the eleven
// columns of its row in the day's workbook and the texts of the upgrade's
// reason codes. The header and reason texts are the same in every language;
// the reasons keep their wording, as files and support read them.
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

class UpgradeDeviceInfo : public SearchDeviceInfo
{
    Q_OBJECT

public:
    using SearchDeviceInfo::SearchDeviceInfo;

    // "Mac", "S/N", "P2P", "Name", "IP", "Old Version", "New Version",
    // "Start Time", "Finished Time", "Result", "Reason" for columns 0 to 10.
    QMap<int, QString> columns() const override;
    QString reasonText(int code) const override;
    // The record's value of a column; the times as local time
    // "yyyy-MM-dd hh:mm:ss", empty while not set.
    QString cellText(int column) const override;
    int columnCount() const override;
};
