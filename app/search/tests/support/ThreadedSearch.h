#pragma once
// FakeSearch for a searcher that lives in a thread of its own (the upgrade
// supervisor's, the video-format page's): its starts are recorded under a
// lock, and the test plays answers and end markers from its own thread.
//
//   ThreadedSearch search;
//   SearchTransport::ScopedInstall install(&search);
//   ...                                     // the searcher starts a pass
//   vltest::pumpUntil([&] { return search.starts() == 1; });
//   search.answerAndEnd({ FakeSearch::multicastJson("192.168.1.20", "00:11:22:33:44:55") });
#include "support/FakeSearch.h"

#include <mutex>
#include <string>
#include <vector>

class ThreadedSearch : public FakeSearch
{
public:
    multicast_handle* startMulticast(
        const QByteArray& request, vl_json_callback callback, void* user) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return FakeSearch::startMulticast(request, callback, user);
    }
    void stopMulticast(multicast_handle* handle) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        FakeSearch::stopMulticast(handle);
    }
    bool startLanSearch(const VLNET_SEARCH_DEV& search) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return FakeSearch::startLanSearch(search);
    }
    // How many passes began: a searcher's start ends with its VLNet search.
    int starts()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return int(lan.size());
    }
    // Plays the answers to every search still open, then ends them all.
    void answerAndEnd(const std::vector<std::string>& multicastAnswers,
        const std::vector<VLNET_SEARCH_DEV_RSP>& lanAnswers = {})
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (std::size_t i = 0; i < multicast.size(); ++i) {
            if (!multicast[i].ended) {
                for (const std::string& a : multicastAnswers)
                    multicastAnswer(int(i), a);
            }
        }
        for (std::size_t i = 0; i < lan.size(); ++i) {
            if (!lan[i].ended) {
                for (const VLNET_SEARCH_DEV_RSP& r : lanAnswers)
                    lanAnswer(int(i), r);
            }
        }
        endAll();
    }

private:
    std::mutex m_lock;
};
