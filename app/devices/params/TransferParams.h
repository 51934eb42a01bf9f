#pragma once
// The configuration export and import (operations 5, 6): the file, the
// form of its text, and whether the export's block arrived.
#include <QString>

struct TransferParams {
    QString configFilePath;
    bool configEncoded = false; // the file holds the text as the device sends it
    // Set by DeviceInfo::saveExportedConfig: the export's block arrived.
    bool configBlockDelivered = false;
};
