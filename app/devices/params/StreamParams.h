#pragma once
// The stream settings of operations 14 and 15 (DeviceInfo::setWorkParams;
// the query writes back what it read), the date and time of operations 15
// and 16 (DeviceInfo::setDateTimeParam), the video format of operations 31
// to 33 (DeviceInfo::setVideoFormat; the query writes back what it read),
// and the records a VLNet stream query delivers.
#include "vlnet.h"

#include <QDateTime>
#include <QString>
#include <vector>

struct StreamParams {
    QString codecText;
    QString resolutionText; // width "*" height
    QString frameRateText;
    QString bitrateModeText;
    int bitrateMode = 0; // 0 predefined, 1 user-defined
    int bitrate = 0;
    int customBitrate = 0;
    int qualityLevel = 0;
    int streamIndex = 0; // 0 main, 1 sub, 2 mobile
    int codecIndex = 0; // VLNet's form of the codec
    QString resolutionCopy; // the resolution for VLNet's stream set
    int frameRate = 0;

    QDateTime dateTime;

    // The format as read, or the one to set ("NTSC" or "PAL"); starts as the
    // "unknown" text.
    QString videoFormat;
    // The format request went out, its answer was lost and nothing could be
    // read back at once: the flow waits for the reboot a taken format brings
    // and reads the format before anything else is sent.
    bool videoFormatUnconfirmed = false;

    // The records of a VLNet stream query (one per channel), filled by
    // DeviceInfo::streamRecordCallback during the query; emptied before each
    // query and at the end of every run.
    std::vector<VLNET_STREAM_PARAM> streamRecords;
};
