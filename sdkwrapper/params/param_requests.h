#pragma once
// The network SDK's requests a parameter page makes of a device: the
// channel selectors, the collection of a query's records and header, the
// query of every channel (or record), the list form of a set, and the
// structure query and set. They know the device and the network SDK and
// nothing of the pages: CParamBase (its parts) and the helpers built on it
// (CParamRecords.h, param_structs.h) stand on them, never the reverse.
#include "core/device.h"
#include "vlnet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The network SDK's word for the factory defaults queries.
constexpr int kFactoryDefaults = VLNET_FACTORY_DEFAULTS;

// The mask word a record of channel c carries at offset 4: bit c below 32,
// from 32 on c - 0x10000 as an unsigned word (high 16 bits set, c below).
uint32_t ChannelMaskWord(int channel);
// A selector of one channel (0 to 255; others select none).
void MakeChannelMask(VLNET_CHANNEL_MASK& selector, int channel);
// A selector of every channel.
void MakeAllChannelMask(VLNET_CHANNEL_MASK& selector);

// What one query collects on the network SDK's callbacks (the user pointer
// of the request): the records in delivery order and the header.
struct ParamRecordScratch {
    size_t record_size = 0;
    size_t header_size = 0;
    std::vector<uint8_t> records;
    std::vector<uint8_t> header;
};
// Append callback: a copy of the record goes behind the others.
int VLNET_CALL AppendParamRecord(const void* record, void* user);
// Header callback: a copy of the header.
void VLNET_CALL CopyParamHeader(const void* header, void* user);

// The requests of records, of the list pattern and of classes that walk
// more than one command (each with its own records).
//
// The all-channel query of `command` into `scratch` (its sizes set here);
// the defaults flag asks for the factory copy. The network SDK's result.
int QueryEveryChannel(device* dev, bool defaults, int command, uint32_t record_size, uint32_t header_size,
    ParamRecordScratch& scratch);
// The same query of a message whose records are no channels (the disks,
// the users): the request carries no selector.
int QueryEveryRecord(device* dev, bool defaults, int command, uint32_t record_size, uint32_t header_size,
    ParamRecordScratch& scratch);
// A list-form set: `count` records of `command` from `records`, with
// `header` (null for none) where the structure form puts its structure.
// The network SDK's result.
int SendParamList(
    device* dev, int command, const uint8_t* records, size_t count, const void* header, int32_t extra_word);

// The requests of one structure, its first int32 its own size.
//
// A zero-filled structure of `size` bytes whose first int32 holds `size`.
std::vector<uint8_t> SizedStructure(uint32_t size);
// Puts the structure's size into its first int32.
void StampSize(std::vector<uint8_t>& structure);
// The network SDK's structure query of `command` into `structure` (its
// size as it stands); the defaults flag asks for the factory copy. The
// network SDK's result: 0 failed, 2 no right, else answered.
int QueryStructure(device* dev, int command, std::vector<uint8_t>& structure, bool defaults);
// Whether a structure query's result delivered the structure.
inline bool StructureAnswered(int result)
{
    return result != 0 && result != 2;
}
// The structure form of a set; the network SDK's result (2 no right, 0
// failed, else done).
int SendStructure(device* dev, int command, const std::vector<uint8_t>& structure);
