// VLNetStartRemoteUpgradeEx, VLNetStartRemoteUpgrade and
// VLNetStopRemoteUpgrade over a media session (PROTOCOL.md, "Firmware
// upgrade"). A worker thread per upgrade sends the image in chunks, from
// the caller's memory or read chunk by chunk from its file (never loaded
// whole); the device's status frames and the outcome reach the caller's
// callback on the connection's callback thread.
#include "transfer/upgrade.h"

#include "session/netlog.h"
#include "session/runtime.h"
#include "session/session.h"
#include "wire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A code that ends an upgrade. 402 never does: it comes only in a status
// frame, with the camera report the caller reads through `data`.
bool finalCode(std::int32_t code)
{
    return code != 0 && code != VLNET_UPGRADE_PROGRESS && code != VLNET_UPGRADE_IPC;
}

using Request = vlnet::UpgradeRequest;

class Upgrade : public std::enable_shared_from_this<Upgrade>
{
public:
    Upgrade(int id, std::shared_ptr<vlnet::Session> session, VLNET_UPGRADE_CALLBACK callback, void* user,
        const Request& request, std::string path)
        : m_id(id)
        , m_connection(session->handle())
        , m_session(session)
        , m_callback(callback)
        , m_user(user)
        , m_request(request)
        , m_path(std::move(path))
    {
    }

    ~Upgrade()
    {
        if (m_worker.joinable()) {
            if (m_worker.get_id() == std::this_thread::get_id())
                m_worker.detach();
            else
                m_worker.join();
        }
    }

    int connection() const { return m_connection; }

    // The image: the caller's bytes (kept by the caller until the end), or
    // none to read it from the path as it is sent.
    void useBytes(const std::uint8_t* data, std::uint32_t length)
    {
        m_data = data;
        m_length = length;
    }

    void begin()
    {
        auto self = shared_from_this();
        std::weak_ptr<Upgrade> weak = self;
        if (auto session = m_session.lock())
            session->setUpgradeListener(m_id, [weak](const vlwire::UpgradeStatus& status) {
                // Only progress comes this way, the device's and its
                // cameras'; the outcome is the answer to the last request.
                auto upgrade = weak.lock();
                if (!upgrade)
                    return;
                if (status.code == VLNET_UPGRADE_PROGRESS) {
                    upgrade->deliver(status.code, status.value);
                } else if (status.code == VLNET_UPGRADE_IPC && status.camera) {
                    VLNET_UPGRADE_IPC_REPORT report {};
                    report.channel = status.channel;
                    report.state = status.state;
                    report.percent = status.percent;
                    upgrade->deliver(status.code, 0, false, &report);
                }
            });
        m_worker = std::thread([self] { self->run(); });
    }

    // Lets the worker report: the start call has returned its handle.
    void openGate()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_gate = true;
        m_changed.notify_all();
    }

    bool running()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return !m_ended && !m_stopped;
    }

    void stop()
    {
        m_abort = true;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_stopped = true;
            m_gate = true;
            m_changed.notify_all();
            // From inside the callback itself, waiting would never end.
            m_changed.wait(
                hold, [&] { return !m_inCallback || m_callbackThread == std::this_thread::get_id(); });
        }
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
            m_worker.join();
        dropListener();
    }

private:
    void run()
    {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] { return m_gate; });
        }
        const std::int32_t code = transfer();
        if (code != 0)
            finish(code);
    }

    // The outcome, or 0 when the upgrade was stopped (nothing to report).
    std::int32_t transfer()
    {
        // By name the file is read a chunk at a time while it is sent, so
        // that an image of any size costs one chunk of memory.
        std::ifstream file;
        if (!m_data) {
            file.open(m_path, std::ios::binary);
            if (!file)
                return VLNET_UPGRADE_FILE_UNREADABLE;
            file.seekg(0, std::ios::end);
            const std::streamoff size = file.tellg();
            file.seekg(0, std::ios::beg);
            if (!file || size < 0 || size > std::streamoff(0xFFFFFFFFu))
                return VLNET_UPGRADE_FILE_UNREADABLE;
            m_length = std::uint32_t(size);
        }
        vlnet::logLine("upgrade %d on connection %d: %u bytes%s, file type %d, %s", m_id, m_connection,
            unsigned(m_length), m_data ? "" : " read by name", int(m_request.fileType), m_path.c_str());
        if (m_length < VLNET_UPGRADE_MIN_BYTES)
            return VLNET_UPGRADE_FILE_BAD;

        vlwire::UpgradeStart head;
        head.fileType = m_request.fileType;
        head.length = m_length;
        head.sleepTime = m_request.sleepTime;
        std::copy(std::begin(m_request.masks), std::end(m_request.masks), head.masks);
        head.name = m_path.substr(m_path.find_last_of("/\\") + 1);
        if (head.name.size() > 255)
            head.name.resize(255);
        auto start = send(vlwire::kUpgradeStart, vlwire::encodeUpgradeStart(head));
        if (start != 0)
            return start;
        for (std::uint32_t offset = 0; offset < m_length;) {
            if (m_abort) {
                send(vlwire::kUpgradeStop, {});
                vlnet::logLine(
                    "upgrade %d stopped at %u of %u bytes", m_id, unsigned(offset), unsigned(m_length));
                return 0;
            }
            const std::uint32_t n = std::min(vlwire::kUpgradeChunk, m_length - offset);
            std::vector<std::uint8_t> chunk = chunkBuffer(4 + std::size_t(n));
            vlwire::putU32(chunk.data(), offset);
            if (m_data) {
                std::copy(m_data + offset, m_data + offset + n, chunk.begin() + 4);
            } else if (!file.read(reinterpret_cast<char*>(chunk.data() + 4), std::streamsize(n))) {
                // The file shrank or failed under us: the device forgets
                // what it has.
                send(vlwire::kUpgradeStop, {});
                vlnet::logLine("upgrade %d: %s unreadable at %u of %u bytes", m_id, m_path.c_str(),
                    unsigned(offset), unsigned(m_length));
                return VLNET_UPGRADE_FILE_UNREADABLE;
            }
            offset += n;
            const std::int32_t code = send(vlwire::kUpgradeData, std::move(chunk));
            if (code != 0)
                return code;
        }
        // Every byte went and the device gave no outcome.
        return VLNET_UPGRADE_FAILED;
    }

    // A chunk's payload: a buffer the session sent a chunk from before,
    // once it is sent (every byte of it is written over).
    std::vector<std::uint8_t> chunkBuffer(std::size_t size)
    {
        if (auto session = m_session.lock())
            return session->payloadBuffer(size);
        return std::vector<std::uint8_t>(size);
    }

    // One request; its upgrade code (0: go on), 390 when the session is
    // gone or the device does not answer.
    std::int32_t send(std::uint16_t command, std::vector<std::uint8_t> payload)
    {
        auto session = m_session.lock();
        auto reply = session ? session->exchange(command, std::move(payload)) : std::nullopt;
        if (!reply || reply->result != vlwire::kOk || reply->data.size() != 4) {
            vlnet::logLine("upgrade %d: %s %s", m_id, vlwire::commandName(command),
                !reply ? "got no answer" : "refused");
            return VLNET_UPGRADE_FAILED;
        }
        const auto code = std::int32_t(vlwire::getU32(reply->data.data()));
        return code == 0 || finalCode(code) ? code : VLNET_UPGRADE_FAILED;
    }

    // The outcome. The upgrade runs on (a second start on the connection
    // is refused) until its outcome has been reported.
    void finish(std::int32_t code)
    {
        vlnet::logLine("upgrade %d ended: %d", m_id, int(code));
        dropListener();
        deliver(code, 0, true);
    }

    void dropListener()
    {
        if (auto session = m_session.lock())
            session->dropUpgradeListener(m_id);
    }

    // `camera`: the report of a 402, copied; the caller reads it through
    // `data` during its call.
    void deliver(std::int32_t code, std::int32_t value, bool last = false,
        const VLNET_UPGRADE_IPC_REPORT* camera = nullptr)
    {
        auto session = m_session.lock();
        if (!session) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = m_ended || last;
            return;
        }
        std::weak_ptr<Upgrade> weak = shared_from_this();
        const bool hasReport = camera != nullptr;
        const VLNET_UPGRADE_IPC_REPORT report = camera ? *camera : VLNET_UPGRADE_IPC_REPORT {};
        session->runCallback([weak, code, value, last, hasReport, report] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard<std::mutex> hold(self->m_lock);
                if (self->m_stopped)
                    return;
                self->m_inCallback = true;
                self->m_callbackThread = std::this_thread::get_id();
                // From its outcome on, the connection takes a new upgrade
                // (the outcome's callback may start one).
                self->m_ended = self->m_ended || last;
            }
            VLNET_UPGRADE_IPC_REPORT copy = report;
            void* data
                = hasReport ? static_cast<void*>(&copy) : reinterpret_cast<void*>(std::intptr_t(value));
            self->m_callback(std::uint32_t(code), data, self->m_user);
            std::lock_guard<std::mutex> hold(self->m_lock);
            self->m_inCallback = false;
            self->m_changed.notify_all();
        });
    }

    const int m_id;
    const int m_connection;
    const std::weak_ptr<vlnet::Session> m_session;
    const VLNET_UPGRADE_CALLBACK m_callback;
    void* const m_user;
    const Request m_request;
    const std::string m_path;
    const std::uint8_t* m_data = nullptr; // worker only once begun
    std::uint32_t m_length = 0;
    std::atomic<bool> m_abort { false };
    std::thread m_worker;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_gate = false;
    bool m_stopped = false;
    bool m_ended = false;
    bool m_inCallback = false;
    std::thread::id m_callbackThread;
};

// Upgrades by handle. Handles count up and are never used again; an upgrade
// stays until VLNetStopRemoteUpgrade.
struct Upgrades {
    std::mutex lock;
    int next = 1;
    std::map<int, std::shared_ptr<Upgrade>> items;
};

Upgrades& upgrades()
{
    static Upgrades u;
    return u;
}

} // namespace

namespace vlnet
{

int startUpgrade(int handle, VLNET_UPGRADE_CALLBACK callback, void* user, const UpgradeRequest& request,
    const char* path, const std::uint8_t* data, std::uint32_t length)
{
    auto session = std::dynamic_pointer_cast<Session>(Runtime::instance().find(handle));
    if (!session || !callback || (!data && !path)) {
        logLine("upgrade refused on connection %d: %s", handle,
            !session ? "no media login with that handle" : "incomplete record");
        return 0;
    }
    Upgrades& all = upgrades();
    std::shared_ptr<Upgrade> upgrade;
    int id = 0;
    {
        std::lock_guard<std::mutex> hold(all.lock);
        for (auto& [other, u] : all.items)
            if (u->connection() == handle && u->running()) {
                logLine("upgrade refused on connection %d: upgrade %d runs", handle, other);
                return 0;
            }
        if (all.next == 0x7FFFFFFF) {
            logLine("upgrade refused: no handles left");
            return 0;
        }
        id = all.next++;
        upgrade = std::make_shared<Upgrade>(id, session, callback, user, request, path ? path : "");
        if (data)
            upgrade->useBytes(data, length);
        all.items[id] = upgrade;
        upgrade->begin();
    }
    upgrade->openGate();
    return id;
}

int stopUpgrade(int* handle)
{
    if (!handle || *handle == 0)
        return 0;
    std::shared_ptr<Upgrade> upgrade;
    {
        Upgrades& all = upgrades();
        std::lock_guard<std::mutex> hold(all.lock);
        auto it = all.items.find(*handle);
        if (it == all.items.end()) {
            logLine("upgrade %d: no such upgrade", *handle);
            return 0;
        }
        upgrade = it->second;
        all.items.erase(it);
    }
    upgrade->stop();
    logLine("upgrade %d stopped", *handle);
    *handle = 0;
    return 1;
}

} // namespace vlnet
