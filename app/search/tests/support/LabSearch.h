#pragma once
// A search transport for lab tests: the real searches, each listening as
// long as its library allows instead of the program's few seconds, so that
// a simulator of hundreds of devices on a loaded machine, which may take
// several seconds to answer one search, is heard out. Install it before the
// page exists, as any transport:
//
//   LabSearch patient;
//   SearchTransport::ScopedInstall install(&patient);
//
// A test that knows what a search should find listens briefly first
// (LabSearch::Briefly) and searches again with the full window only when
// something is missing; a search that checks that something does not
// answer keeps the full window.
#include "search/SearchTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

class LabSearch : public SearchTransport
{
public:
    // The longest times the libraries take: VLSDKWrapper's multicast search
    // listens up to 10 s; VLNet's LAN search takes any 16-bit time.
    static constexpr int kMulticastListenMs = 10000;
    static constexpr int kLanListenMs = 10000;
    // Long enough for the lab's devices to answer on an idle machine.
    static constexpr int kBriefListenMs = 2000;

    // The searches started while it lives listen kBriefListenMs.
    class Briefly
    {
    public:
        explicit Briefly(LabSearch& search)
            : m_search(search)
        {
            m_search.m_brief = true;
        }
        ~Briefly() { m_search.m_brief = false; }
        Briefly(const Briefly&) = delete;
        Briefly& operator=(const Briefly&) = delete;

    private:
        LabSearch& m_search;
    };

    multicast_handle* startMulticast(
        const QByteArray& request, vl_json_callback callback, void* user) override
    {
        QJsonObject r = QJsonDocument::fromJson(request).object();
        r.insert(QStringLiteral("timeout"), m_brief ? kBriefListenMs : kMulticastListenMs);
        return SearchTransport::startMulticast(
            QJsonDocument(r).toJson(QJsonDocument::Compact), callback, user);
    }
    bool startLanSearch(const VLNET_SEARCH_DEV& search) override
    {
        VLNET_SEARCH_DEV patient = search;
        patient.recv_timeout_ms = m_brief ? kBriefListenMs : kLanListenMs;
        return SearchTransport::startLanSearch(patient);
    }

private:
    std::atomic<bool> m_brief { false };
};
