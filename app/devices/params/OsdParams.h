#pragma once
// The OSD settings of operations 17 and 18 (DeviceInfo::setOsdParams; the
// query writes back what it read) and the records a VLNet OSD query
// delivers.
#include "vlnet.h"

#include <QString>
#include <vector>

struct OsdParams {
    QString osdNameText;
    QString osdNamePosText; // "x,y"
    QString osdTimePosText;
    int osdNameX = 0;
    int osdNameY = 0;
    int osdTimeX = 0;
    int osdTimeY = 0;

    // The records of a VLNet OSD query (one per channel), filled by
    // DeviceInfo::osdRecordCallback during the query; emptied before each
    // query and at the end of every run.
    std::vector<VLNET_OSD_PARAM> osdRecords;
};
