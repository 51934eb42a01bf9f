// The configuration import and export over a media session
// (config_transfer.h); the blocks they carry are config_block.h's.
#include "transfer/config_transfer.h"

#include "params/param_commands.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "session/session.h"
#include "transfer/config_block.h"
#include "wire.h"

#include <memory>
#include <utility>

namespace vlnet
{

int importConfig(int handle, const VLNET_PARAM_IMPORT* record)
{
    if (!record)
        return 0;
    auto payload = importPayload(*record);
    if (!payload) {
        logLine("connection %d: configuration import refused: not an import record", handle);
        return 0;
    }
    auto session = mediaSession(handle);
    if (!session)
        return 0;
    const auto reply = session->exchange(vlwire::kParamImport, std::move(*payload));
    // An import whose request went out and got no answer may have been
    // taken: the caller tells it by VLNetGetLastError.
    noteWriteReply(reply);
    if (!reply) {
        logLine("connection %d: configuration import got no answer", handle);
        return 0;
    }
    logLine("connection %d: configuration import of %u bytes -> %d", handle, unsigned(record->length),
        int(reply->result));
    if (reply->result == vlwire::kOk)
        return 1;
    return reply->result == vlwire::kNoRight ? 2 : 0;
}

int exportBackup(int handle, const VLNET_EXPORT_BACKUP* request)
{
    if (!request || !request->handler)
        return 0;
    std::vector<std::uint8_t> block;
    {
        auto session = mediaSession(handle);
        if (!session)
            return 0;
        auto reply = session->exchange(vlwire::kExportBackup, {});
        if (!reply || reply->result != vlwire::kOk || !exportedLength(reply->data)) {
            logLine("connection %d: configuration export: %s", handle,
                !reply                             ? "no answer"
                    : reply->result != vlwire::kOk ? "the device refused it"
                                                   : "not a configuration block");
            return 0;
        }
        block = std::move(reply->data);
        // The session is let go before the handler runs: the handler may
        // open a dialog whose event loop stops this very connection.
    }
    const std::int32_t length = *exportedLength(block);
    logLine("connection %d: configuration export of %d bytes", handle, int(length));
    request->handler(reinterpret_cast<const char*>(block.data()), length, request->context);
    return 1;
}

} // namespace vlnet
