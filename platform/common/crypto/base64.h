#pragma once
// Base64, the one implementation of the tree: the multicast discovery's
// device ids and key blobs, the web interface's secrets and the pictures of
// face reports cross JSON boundaries in it. Standard Base64 (RFC 4648
// alphabet, with padding, no line breaks).
#include <cstddef>
#include <string>
#include <string_view>

namespace vlsdk
{

// Decoded values are never longer than this unless the caller says so; a
// longer result is cut.
constexpr std::size_t kBase64DecodeLimit = 1024;

// Encodes bytes on one line; no length limit. Empty gives empty.
std::string base64_encode(std::string_view bytes);

// Decodes text, keeping at most `limit` bytes (ids and keys are short; a
// caller that expects pictures names its own bound). Empty gives empty, and
// so does text that is not valid Base64 (a bad character, or a length that
// padding does not complete): a garbled id or key matches nothing rather
// than some prefix of it.
std::string base64_decode(std::string_view text, std::size_t limit = kBase64DecodeLimit);

} // namespace vlsdk
