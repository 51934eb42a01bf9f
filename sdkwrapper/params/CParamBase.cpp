#include "params/CParamBase.h"

#include <utility>

const char* const kParamAnswerErr = "err";
const char* const kParamAnswerNoRight = "no_right";

namespace
{

constexpr size_t kKeptAnswer = size_t(4) << 20;
thread_local std::string t_answer;

} // namespace

std::string TakeAnswerBuffer()
{
    std::string answer = std::move(t_answer);
    t_answer = std::string();
    answer.clear();
    return answer;
}

void KeepAnswerBuffer(std::string answer)
{
    if (answer.capacity() <= t_answer.capacity() || answer.capacity() > kKeptAnswer)
        return;
    t_answer = std::move(answer);
}

CParamBase::CParamBase() = default;
CParamBase::~CParamBase() = default;

std::string CParamBase::QueryParamWithData(device*, std::string)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryParam(device*, bool)
{
    return kParamAnswerErr;
}

std::string CParamBase::GetCachedParam(device*)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryChannelParam(device*, int)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryParamByIndex(device*, int)
{
    return kParamAnswerErr;
}

std::string CParamBase::QueryTemporaryParam(device*)
{
    return kParamAnswerErr;
}

int CParamBase::SetParam(device*, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetReadParam(device*, const vljson::fast_value&)
{
    return kParamSetFailed;
}

int CParamBase::SetChannelParam(device*, int, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetPassword(device*, std::string)
{
    return kParamSetFailed;
}

int CParamBase::SetUserAndPassword(device*, std::string)
{
    return kParamSetFailed;
}

SetDataShape CParamBase::SetShape(int) const
{
    return SetDataShape::text;
}

SetDataShape CParamBase::PageShape(int type, SetDataShape page)
{
    return type == 2000 ? page : SetDataShape::text;
}

SetDataShape CParamBase::ChannelShape(int type)
{
    return static_cast<unsigned>(type) <= 254u ? SetDataShape::object : SetDataShape::text;
}

void CParamBase::ForgetDevice(device* dev)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache.erase(dev);
    m_forgotten.emplace_back(m_forgets++, dev);
    // Calls of an object never overlap, so only the few forgets during the
    // one running call matter; older ones are let go.
    constexpr size_t kRemembered = 256;
    if (m_forgotten.size() > kRemembered)
        m_forgotten.pop_front();
}

CParamBase::StateCopy CParamBase::CopyState(device* dev) const
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    StateCopy copy;
    copy.forgets = m_forgets;
    auto it = m_cache.find(dev);
    if (it != m_cache.end())
        copy.state = it->second;
    return copy;
}

void CParamBase::Commit(device* dev, StateCopy copy)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    if (copy.forgets != m_forgets) {
        // Forgets during the call: was this device one of them? When the
        // record of them no longer reaches back that far, keep nothing.
        if (m_forgotten.empty() || m_forgotten.front().first > copy.forgets)
            return;
        for (const auto& forgotten : m_forgotten) {
            if (forgotten.first >= copy.forgets && forgotten.second == dev)
                return;
        }
    }
    m_cache[dev] = std::move(copy.state);
}

int CParamBase::StateToSet(device* dev, StateCopy& copy, const std::function<std::string()>& query)
{
    copy = CopyState(dev);
    if (PageKept(copy.state))
        return kParamSetDone;
    std::string answer = query ? query() : QueryParam(dev, false);
    int asked = kParamSetDone;
    if (answer == kParamAnswerNoRight)
        asked = kParamSetNoRight;
    else if (answer == kParamAnswerErr)
        asked = kParamSetFailed;
    KeepAnswerBuffer(std::move(answer));
    if (asked == kParamSetDone)
        copy = CopyState(dev);
    return asked;
}

Json::Value CParamBase::CachedDocument(device* dev) const
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    auto it = m_cache.find(dev);
    return it == m_cache.end() ? Json::Value() : it->second.document;
}

void CParamBase::StoreDocument(device* dev, Json::Value document)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache[dev].document = std::move(document);
}

int CParamBase::UpdateCache(device* dev, const std::function<int(Json::Value& document)>& change)
{
    StateCopy copy = CopyState(dev);
    const int result = change(copy.state.document);
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}
