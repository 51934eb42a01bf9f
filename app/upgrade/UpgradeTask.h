#pragma once
// One device of a batch firmware upgrade, as the supervisor (UpgradeManager)
// follows it: queued for an upload slot, uploading, rebooting, searched for
// again, and one of the three outcomes (Completed, TimedOut, Failed).
//
// Created by UpgradeManager::startBatch and deleted at the end of the batch;
// the upgrade page gets pointers through UpgradeManager::phaseChanged and
// must not keep them. GUI thread only.
#include "upgrade/UpgradeDeviceInfo.h"

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class DeviceInfo;

struct UpgradeTask {
    enum Phase {
        Queued = 1, // waits for an upload slot, or holds one while it logs in
        Uploading = 2,
        Rebooting = 3,
        Searching = 4,
        Completed = 5, // found again with another version
        TimedOut = 6, // not found in time
        Failed = 7,
    };

    // The device (not owned). It stays alive while the task is open: the
    // task keeps the device busy (DeviceInfo::isBusy), and a busy record is
    // never deleted.
    DeviceInfo* device = nullptr;
    // The device's row of the day's workbook, shared with the checker.
    QSharedPointer<UpgradeDeviceInfo> info;
    int phase = Queued;
    // When the phase began (Clock's time; invalid while Queued).
    QDateTime phaseStart;
    // Seconds the phase may take: 300 Rebooting (the countdown shown over
    // rebooting and searching), 180 Searching, otherwise 0.
    int phaseTimeout = 0;
    // The reason code (UpgradeFailReason) of the last failure report; 0
    // otherwise.
    int failCode = 0;
    // How the device refused its upload where the reason code does not say
    // all of it (UpgradeDeviceInfo::failureOf); Coded otherwise.
    UpgradeFailure failure;
    // The whole image went and the upload's answer was lost or said no
    // success without refusing it (UploadSettle::End::ByVersion): the
    // version the device is found with after its restart settles the task,
    // and `failure` is the reason where that version is the old one.
    // `uploadAnswerLost`: no answer came whole.
    bool settleByVersion = false;
    bool uploadAnswerLost = false;
    // The software version of the device's search record at the start of the
    // batch, and the one it was last found with again (empty until found).
    QString oldVersion;
    QString newVersion;
    // When the device got its upload slot, as the supervisor saw it (its
    // upload's start, or the first tick that finds it holding one; invalid
    // until then): the upload's safety budget counts from here.
    QDateTime slotSince;

    static bool isFinal(int phase) { return phase == Completed || phase == TimedOut || phase == Failed; }
    bool isFinal() const { return isFinal(phase); }

    // The UpgradeEvent code (devices/DeviceEvents.h, UpgradeCode) with which
    // the upgrade page shows a phase on the device's row: 20000 Rebooting
    // and Searching (the countdown), 0 Completed, 20001 TimedOut, 104 Failed
    // with failCode 15 (user name or password), 397 Failed otherwise; -1 for
    // Queued and Uploading, which the upload's own events show.
    static int deviceEventCode(int phase, int failCode);
    int deviceEventCode() const { return deviceEventCode(phase, failCode); }

    // Why the device's upgrade did not complete, as its row says it: how
    // the device refused its upload (UpgradeDeviceInfo::rowReason), else
    // the reason code's language text (a TimedOut task's is the search's),
    // else the record's reason as the workbook has it. While a task settled
    // by its version waits for the device, what its upload's answer said.
    // Empty otherwise.
    QString reasonShown() const;

    // The step the device had come to, as the workbook says it (English,
    // as its reasons are): for the row of a batch the program closed.
    QString lastStep() const;
};

Q_DECLARE_METATYPE(UpgradeTask*)
