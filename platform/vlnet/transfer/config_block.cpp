/*
 * Turns a caller's import record into the bytes sent to the device, and checks a block the device
 * exported before its length is trusted. Both use the same layout: the record's head followed only
 * by the data bytes in use.
 */
#include "transfer/config_block.h"

#include "wire.h"

#include <cstring>

namespace vlnet
{

std::optional<std::vector<std::uint8_t>> importPayload(const VLNET_PARAM_IMPORT& record)
{
    if (record.size != sizeof(VLNET_PARAM_IMPORT) || record.length > VLNET_PARAM_IMPORT_DATA_MAX)
        return std::nullopt;
    std::vector<std::uint8_t> payload(VLNET_PARAM_IMPORT_HEAD_SIZE + record.length);
    // Copies the head plus `length` data bytes straight from the record; the size check above
    // keeps this within the record. For example, a length of 100 copies HEAD_SIZE + 100 bytes.
    std::memcpy(payload.data(), &record, payload.size());
    // The head tells the block's own size, as the export's does.
    vlwire::putU32(payload.data(), std::uint32_t(payload.size()));
    return payload;
}

std::optional<std::int32_t> exportedLength(const std::vector<std::uint8_t>& block)
{
    if (block.size() < VLNET_PARAM_IMPORT_HEAD_SIZE)
        return std::nullopt;
    const std::uint32_t length = vlwire::getU32(block.data() + 4);
    // The block must match exactly: one byte more or fewer than the head plus the length it names
    // is refused.
    if (length > VLNET_PARAM_IMPORT_DATA_MAX || block.size() != VLNET_PARAM_IMPORT_HEAD_SIZE + length)
        return std::nullopt;
    return std::int32_t(length);
}

} // namespace vlnet
