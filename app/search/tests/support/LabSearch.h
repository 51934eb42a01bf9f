#pragma once
// A search transport for lab tests: the real searches, each listening as
// long as its library allows instead of the program's few seconds, so that
// a simulator of hundreds of devices on a loaded machine, which may take
// several seconds to answer one search, is heard out. Install it before the
// page exists, as any transport:
//
//   LabSearch patient;
//   SearchTransport::ScopedInstall install(&patient);
#include "search/SearchTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

class LabSearch : public SearchTransport
{
public:
    // The longest times the libraries take: VLSDKWrapper's multicast search
    // listens up to 10 s; VLNet's LAN search takes any 16-bit time.
    static constexpr int kMulticastListenMs = 10000;
    static constexpr int kLanListenMs = 10000;

    multicast_handle* startMulticast(
        const QByteArray& request, vl_json_callback callback, void* user) override
    {
        QJsonObject r = QJsonDocument::fromJson(request).object();
        r.insert(QStringLiteral("timeout"), kMulticastListenMs);
        return SearchTransport::startMulticast(
            QJsonDocument(r).toJson(QJsonDocument::Compact), callback, user);
    }
    bool startLanSearch(const VLNET_SEARCH_DEV& search) override
    {
        VLNET_SEARCH_DEV patient = search;
        patient.recv_timeout_ms = kLanListenMs;
        return SearchTransport::startLanSearch(patient);
    }
};
