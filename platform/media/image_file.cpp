/*
 * Turns RGB pictures into JPEG or PNG bytes and back through libjpeg and libpng, and writes
 * picture files to disk. Each library call sequence runs behind a setjmp point, and the error
 * handlers installed here longjmp back to it. A library failure therefore becomes a false return
 * after the library state is destroyed. The public encoders check the picture's size against its
 * buffer before calling compress or write_png, and decode_image picks the PNG or JPEG reader by
 * the PNG signature. save_picture encodes fully in memory before any file is opened, then writes a
 * temporary file and renames it over the target.
 */
#include "image_file.h"

#include <atomic>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

#if defined(_WIN32)
#include <process.h>
#define VLMEDIA_PID _getpid()
#else
#include <unistd.h>
#define VLMEDIA_PID getpid()
#endif

namespace vlmedia
{

namespace
{

// libjpeg reports a fatal error by calling error_exit, which by default
// ends the process; here it jumps back to the caller instead. The functions
// that set the jump point hold only plain data across it, so nothing is
// skipped that would need a destructor.
struct ErrorJump {
    // Must stay the first member: libjpeg hands back only a pointer to the manager, and jump_back
    // casts it to ErrorJump, which works because a standard-layout struct's first member shares
    // its address.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Installed as error_exit, which libjpeg expects never to return; the longjmp lands on the setjmp
// in compress or decompress.
void jump_back(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Replaces output_message so libjpeg prints nothing; warnings are still counted in num_warnings,
// which decompress relies on.
void quiet(j_common_ptr)
{
}

// Into *out (malloc'ed by libjpeg); false when libjpeg fails.
bool compress(const picture& pic, int quality, unsigned char** out, unsigned long* size)
{
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    error.manager.output_message = quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With *out null, libjpeg mallocs and grows the buffer itself; on failure whatever it
    // allocated stays in *out for the caller to free.
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(pic.width);
    info.image_height = JDIMENSION(pic.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads input_components and in_color_space, so those are set first; quality
    // comes after because the defaults reset the quantisation tables, and TRUE forces baseline
    // tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour: no block of the stamp shares its chroma.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows, but compression only reads them; one row per call, and
        // next_scanline advances by the rows written.
        JSAMPROW rows[1] = { const_cast<JSAMPLE*>(pic.row(int(info.next_scanline))) };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Decodes a whole in-memory JPEG into *out as 8-bit RGB; false on a library error, a layout other
// than 3 components, a side over kMaxSide, or any warning.
bool decompress(const unsigned char* data, unsigned long size, picture* out)
{
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    error.manager.output_message = quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must be set between reading the header and starting decompression so libjpeg converts the
    // file's colour space to RGB.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Checked only after jpeg_start_decompress, when the output dimensions and component count are
    // final, and before out is allocated.
    if (info.output_components != 3 || info.output_width > kMaxSide || info.output_height > kMaxSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Sized before reading so each out->row(y) holds exactly output_width * 3 bytes, one scanline.
    out->resize(int(info.output_width), int(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = { out->row(int(info.output_scanline)) };
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    // A cut or damaged file decodes with warnings (premature end, corrupt
    // data): not a valid picture.
    const bool clean = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

// libpng write callback: appends each chunk of encoded bytes to the vector passed as the io
// pointer in write_png.
void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void png_flush_nothing(png_structp)
{
}

void png_quiet(png_structp, png_const_charp)
{
}

// libpng's fatal errors: back to the jump point, without a word on stderr.
void png_fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Read cursor over the in-memory file; at counts bytes already handed to libpng and never exceeds
// size.
struct png_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void png_take(png_structp png, png_bytep data, png_size_t length)
{
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    // Because at never exceeds size, size - at cannot wrap; a request past the end raises
    // png_error, which jumps to read_png's handler, so a cut file fails.
    if (length > src->size - src->at)
        png_error(png, "cut");
    std::memcpy(data, src->data + src->at, length);
    src->at += length;
}

bool write_png(const picture& pic, std::vector<std::uint8_t>* out)
{
    // png_fail and png_quiet replace libpng's default error and warning output; png_fail longjmps
    // to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // When info is null, short-circuiting skips setjmp; otherwise any later libpng error returns
    // here with nonzero and both structs are destroyed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // All output goes into out through png_append, so a failure can leave part of a file in it,
    // which encode_png clears.
    png_set_write_fn(png, out, png_append, png_flush_nothing);
    png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast compression: captures are taken while a stream plays.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y)
        png_write_row(png, const_cast<png_bytep>(pic.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_png(const std::uint8_t* data, std::size_t size, picture* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // src lives in this frame, and the longjmp returns into this same function, so the pointer
    // stays valid for every png_take call.
    png_source src { data, size, 0 };
    png_set_read_fn(png, &src, png_take);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // png_error jumps to the handler above; the bounds are checked before out is allocated.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        png_error(png, "size");
    // Whatever the file holds, read it as 8-bit RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Recomputes rowbytes with the four transforms applied; anything not 3 bytes per pixel is
    // refused before rows are written into out.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(w) * 3)
        png_error(png, "layout");
    out->resize(int(w), int(h));
    // Returns the number of interlace passes; every pass reads every row, and libpng merges that
    // pass's pixels into the row buffer, so out's rows keep the earlier passes' pixels.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, out->row(int(y)), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool encode_jpeg(const picture& pic, std::vector<std::uint8_t>* out, int quality)
{
    // Cleared first, so every false return leaves out empty.
    out->clear();
    // Refuses empty pictures and buffers smaller than width * height * 3, which compress would
    // read past; 320 x 180 needs 172800 bytes.
    if (pic.width <= 0 || pic.height <= 0
        || pic.rgb.size() < std::size_t(pic.width) * std::size_t(pic.height) * 3)
        return false;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool ok = compress(pic, quality, &bytes, &size) && bytes;
    if (ok)
        out->assign(bytes, bytes + size);
    // Freed on both paths: the buffer comes from libjpeg's malloc and may hold partial output
    // after a failure; free(nullptr) does nothing.
    std::free(bytes);
    return ok;
}

bool encode_png(const picture& pic, std::vector<std::uint8_t>* out)
{
    out->clear();
    if (pic.width <= 0 || pic.height <= 0
        || pic.rgb.size() < std::size_t(pic.width) * std::size_t(pic.height) * 3)
        return false;
    if (write_png(pic, out))
        return true;
    // write_png may have appended part of a file before failing.
    out->clear();
    return false;
}

bool decode_jpeg(const std::uint8_t* data, std::size_t size, picture* out)
{
    if (!data || size == 0 || !out)
        return false;
    return decompress(data, static_cast<unsigned long>(size), out);
}

bool decode_png(const std::uint8_t* data, std::size_t size, picture* out)
{
    // The 8-byte PNG signature is checked before read_png sees the data.
    if (!data || size < 8 || !out || png_sig_cmp(data, 0, 8) != 0)
        return false;
    return read_png(data, size, out);
}

bool decode_image(const std::uint8_t* data, std::size_t size, picture* out)
{
    // Anything without the PNG signature, including null or short data, goes to decode_jpeg, which
    // refuses null and empty input itself.
    if (data && size >= 8 && png_sig_cmp(data, 0, 8) == 0)
        return decode_png(data, size, out);
    return decode_jpeg(data, size, out);
}

bool wants_png(const std::string& path)
{
    // "c" is shorter than ".png" and saves as JPEG; "b.PNG" lower-cases to ".png" and saves as
    // PNG.
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png";
}

bool save_picture(const picture& pic, const std::string& path)
{
    if (path.empty())
        return false;
    std::vector<std::uint8_t> bytes;
    // Encoding runs before any file is opened, so an encode failure, such as an empty picture,
    // creates nothing on disk.
    if (!(wants_png(path) ? encode_png(pic, &bytes) : encode_jpeg(pic, &bytes)))
        return false;
    // A name of its own per process and save, beside the target: the
    // rename stays on one file system.
    static std::atomic<unsigned> counter { 0 };
    // Saving "a.jpg" for the third time in process 1234 uses "a.jpg.part1234-3"; the pid separates
    // processes, the atomic counter concurrent saves within one.
    const std::string temp = path + ".part" + std::to_string(VLMEDIA_PID) + "-" + std::to_string(++counter);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes buffered data, so its failure also means an incomplete file; it runs even
    // after a failed fwrite so the handle is always closed.
    ok = std::fclose(f) == 0 && ok;
#if defined(_WIN32)
    // rename does not replace an existing file on Windows.
    if (ok)
        std::remove(path.c_str());
#endif
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // Reached on any write, close or rename failure; the temporary file is removed so nothing
    // partial stays beside the target.
    std::remove(temp.c_str());
    return false;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Reads up to end of file; an empty file gives true and an empty vector.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace vlmedia
