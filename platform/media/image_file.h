#pragma once
// Picture files: the one JPEG writer and the PNG writer of the tree
// (libjpeg, libpng), their readers, and the safe save of a picture file.
#include "picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlmedia
{

// The quality the JPEG writer uses unless told otherwise: high enough that
// a picture's stamp reads back exactly.
constexpr int kJpegQuality = 90;

// JPEG (baseline, no chroma subsampling) or PNG (8-bit RGB) of the
// picture; false (and *out empty) when the library fails or the picture
// is empty.
bool encode_jpeg(const picture& pic, std::vector<std::uint8_t>* out, int quality = kJpegQuality);
bool encode_png(const picture& pic, std::vector<std::uint8_t>* out);

// Decodes a whole JPEG or PNG file in memory; false for anything the
// library cannot read without a warning (a cut file, another format).
bool decode_jpeg(const std::uint8_t* data, std::size_t size, picture* out);
bool decode_png(const std::uint8_t* data, std::size_t size, picture* out);
// Either, by the file's signature.
bool decode_image(const std::uint8_t* data, std::size_t size, picture* out);

// True for a name that ends in ".png" (any case): saved as PNG, else JPEG.
bool wants_png(const std::string& path);

// Writes the picture as a file at path (PNG or JPEG by wants_png). The
// file is written under a temporary name beside it and renamed into place,
// so a failed save leaves no file, and no part of one, at path. False when
// encoding or writing fails.
bool save_picture(const picture& pic, const std::string& path);

// Reads a whole file; false when it cannot be read.
bool read_file(const std::string& path, std::vector<std::uint8_t>* out);

} // namespace vlmedia
