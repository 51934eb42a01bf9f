#pragma once
// The result record of one device of a batch firmware upgrade: the eleven
// columns of its row in the day's workbook and the texts of the upgrade's
// reason codes. The header and reason texts are the same in every language;
// the reasons keep their wording, as files and support read them.
//
// A failure's reason is one for the device's row on the upgrade page and
// for the workbook (failureOf): an upload the device refused says how, not
// the interrupted upload's reason, which stays for an upload that ended
// without an answer. The row says it in the language table's words
// (rowReason, UpgradeTask::reasonShown), the workbook in English, as its
// reason table is written (workbookReason): a device's word that the
// language table has a text for in that text's English, any other word as
// the device wrote it.
//
// GUI thread only.
#include "devices/DeviceHttp.h"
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

// Why a device's upgrade failed: a reason code, and what the device
// answered where the code does not say all of it.
struct UpgradeFailure {
    enum Kind {
        Coded, // the code's reason says it
        Word, // the device's word for its refusal of the upload
        TokenRefused, // the device refused the upgrade token (with its word, if any)
        NoResponse, // the token step reached no device, or got no answer it could read
        // The token request went out and its answer was lost (cut, reset,
        // never sent): the device may have taken it. Never read as a
        // refusal.
        AnswerLost,
        HttpStatus, // the device answered the upload with an HTTP error status (and its word, if any)
    };
    int code = NoReason;
    int kind = Coded;
    int httpStatus = 0;
    QString word;
};

class UpgradeDeviceInfo : public SearchDeviceInfo
{
    Q_OBJECT

public:
    using SearchDeviceInfo::SearchDeviceInfo;

    // The language-table numbers of the reasons of a refused token and of
    // an upload refused with an HTTP status (its "%1").
    static constexpr int kTokenRefusedText = 339;
    static constexpr int kUploadStatusText = 340;
    // The reason of a token step whose answer was lost.
    static constexpr int kAnswerLostText = 350;

    // The failure a report of `code` stands for, with `step` and `answer`
    // how the device refused its upload (DeviceInfo::uploadRefusal). For an
    // interrupted upload (8) whose step the device answered:
    // - a word that says the image is unreadable, invalid or for another
    //   device: that reason's code (10, 11, 12), whichever step it refused;
    // - the token step: a refused token (9, with the word); no response (9)
    //   when no answer came, a lost answer (9) when the request went out and
    //   its answer was not read whole;
    // - the upload: an HTTP status other than 200 (9, with the status and
    //   the word), else the word (8) where there is one.
    // Without an answer to the upload, and for any other code, the code as
    // it is.
    static UpgradeFailure failureOf(int code, int step, const DeviceWeb::Reply& answer);
    // The language-table number of a reason code's text on the device's
    // row; -1 for a code the table has no text for.
    static int reasonTextId(int code);
    // The failure's reason as the device's row says it, in the program's
    // language; for Coded the code's text (reasonTextId), empty where it
    // has none.
    static QString rowReason(const UpgradeFailure& failure);
    // The same reason as the workbook says it, in English: the reason
    // table's text for Coded (reasonText), else a sentence of the row's
    // words in English.
    QString workbookReason(const UpgradeFailure& failure) const;
    // A device's word in the workbook: the English of its language text
    // (StatusReasons::textIdOf) where it has one, else the word as written.
    static QString workbookWord(const QString& word);
    // Finishes the record as failed with the failure's reason
    // (workbookReason).
    void failWith(const UpgradeFailure& failure);
    // Finishes the record of a device whose upgrade had not ended when the
    // program closed: "Not finished", with the step it had come to
    // (UpgradeTask::lastStep). A finished record stays as it is.
    void closeUnfinished(const QString& lastStep);
    static const QString kNotFinished; // "Not finished"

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
