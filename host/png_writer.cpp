// 8-bit palette PNG pictures; see png_writer.h.
#include "host/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// libpng calls this for each piece of output; the io pointer is the vector that encode() gave to
// png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Has to exist although it does nothing: with a null flush function libpng falls back to its own,
// which takes the io pointer for a FILE.
void no_flush(png_structp) {}

// libpng reports its errors by longjmp: nothing in here may need a
// destructor between setjmp and the end.
bool encode(int width, int height, const uint8_t* pixels, const png_color* colours, int count,
            std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in any call below comes back here with a nonzero value. png and info are not
  // changed after this point, so they still hold what has to be freed. The vector may then contain
  // part of a picture, which png_encode_palette drops.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, count);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, pixels + static_cast<std::ptrdiff_t>(y) * width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Goes on after short writes from where the last one stopped; false leaves the file partly
// written.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, since repeating it might never end. It need not set
    // errno, hence the EIO in write_temporary.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The directory part of a path, with its slash ("" for the current one).
std::string directory_of(const std::string& path) {
  // "a/b.png" gives "a/", so the temporary file lies beside its target and rename stays within one
  // directory.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes the bytes to a new temporary file in dir, synced; its name in
// temp, or an errno value.
int write_temporary(const std::string& dir, const std::vector<uint8_t>& bytes, std::string& temp) {
  // mkstemp replaces the X characters in place, so temp then holds the real name.
  temp = dir + ".png-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  int error = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  // mkstemp makes it private: a picture gets the mode of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask can only be read by setting it, so it was set to 0 and put back. With a mask of 022
  // the file gets 0644. The first error is the one kept, here and at close.
  if (::fchmod(fd, 0666 & ~mask) != 0 && !error) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) ::unlink(temp.c_str());
  return error;
}

std::optional<std::vector<uint8_t>> encode_frame(const RasterFrame& f) {
  if (!f.consistent()) return std::nullopt;
  return png_encode_palette(f.width, f.height, f.pixels,
                            std::span<const RasterRgb>(f.palette.data(),
                                                       static_cast<std::size_t>(f.palette_size)));
}

}  // namespace

std::optional<std::vector<uint8_t>> png_encode_palette(int width, int height,
                                                       std::span<const uint8_t> pixels,
                                                       std::span<const RasterRgb> palette) {
  // A pixel is one byte, so more than 256 colours could not be addressed, and the colour array
  // below has exactly that many places. A 320 x 200 picture needs 64000 pixels.
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256 ||
      pixels.size() != static_cast<std::size_t>(width) * height)
    return std::nullopt;
  for (uint8_t p : pixels)
    if (p >= palette.size()) return std::nullopt;
  png_color colours[256];
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  std::vector<uint8_t> out;
  if (!encode(width, height, pixels.data(), colours, static_cast<int>(palette.size()), &out))
    return std::nullopt;
  return out;
}

int png_write_palette(const std::string& path, int width, int height,
                      std::span<const uint8_t> pixels, std::span<const RasterRgb> palette) {
  const auto bytes = png_encode_palette(width, height, pixels, palette);
  if (!bytes) return EINVAL;
  std::string temp;
  if (int error = write_temporary(directory_of(path), *bytes, temp)) return error;
  // rename replaces an existing picture in one step: a reader finds the old file or the complete
  // new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    const int error = errno;
    ::unlink(temp.c_str());
    return error;
  }
  return 0;
}

int png_write_frame(const std::string& path, const RasterFrame& frame) {
  // Has to come before palette_size is used as the length of the span.
  if (!frame.consistent()) return EINVAL;
  return png_write_palette(path, frame.width, frame.height, frame.pixels,
                           std::span<const RasterRgb>(frame.palette.data(),
                                                      static_cast<std::size_t>(frame.palette_size)));
}

// Returns the name it found free, or an empty string with the reason in error, which may be null.
std::string png_write_snapshot(const RasterFrame& frame, int* error) {
  auto fail = [&](int e) {
    if (error) *error = e;
    return std::string();
  };
  const auto bytes = encode_frame(frame);
  if (!bytes) return fail(EINVAL);
  std::string temp;
  if (int e = write_temporary("", *bytes, temp)) return fail(e);
  // A link to the finished file takes the name only where it is free.
  for (int n = 1; n <= 9999; ++n) {
    // "SNAP0001.PNG" takes 12 characters and the closing zero; the limit of 9999 keeps it at four
    // digits.
    char name[16];
    std::snprintf(name, sizeof name, "SNAP%04d.PNG", n);
    // link fails with EEXIST when the name is taken, where rename would overwrite the older
    // snapshot.
    if (::link(temp.c_str(), name) == 0) {
      ::unlink(temp.c_str());
      if (error) *error = 0;
      return name;
    }
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      // No hard links here (a FAT disk): the name is taken by creating it
      // exclusively, and the finished file replaces that empty one.
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) ::close(fd);
      if (fd >= 0 && ::rename(temp.c_str(), name) == 0) {
        if (error) *error = 0;
        return name;
      }
      // When open failed, close and rename were skipped, so errno is still the one from open;
      // otherwise it is from rename.
      const int e = errno;
      // Only an empty file created here is removed, not one that was there before.
      if (fd >= 0) ::unlink(name);
      ::unlink(temp.c_str());
      return fail(e);
    }
    // A taken name leads to the next number; other errors would meet the next name as well, so
    // they end the search.
    if (errno != EEXIST) {
      const int e = errno;
      ::unlink(temp.c_str());
      return fail(e);
    }
  }
  ::unlink(temp.c_str());
  return fail(EEXIST);
}

}  // namespace host
