// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/UnsizedAuReader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds an AU file to libsndfile through callbacks built on pread, replacing the header's size
// bytes as they pass. claimedOversize looks at a path by itself and keeps nothing; open sets up
// the descriptor and length that the callbacks then use. The reader passes itself as their user
// data and shares position_ among seek, read and tell, so it must stay alive and in place as long
// as the SNDFILE is in use.
constexpr sf_count_t kSizeField = 8;  // bytes 8 to 11 of the header: the data size
constexpr std::uint64_t kUnknownSize = 0xFFFFFFFFu;

// The header's data size, read in the byte order its magic gives; false when it is no AU header.
bool headerSize(const unsigned char* header, std::uint64_t& size)
{
    if (std::memcmp(header, ".snd", 4) == 0) {
        // Each byte is widened to 64 bits before its shift, since a top byte of 0x80 shifted by 24
        // would not fit a signed int.
        size = (std::uint64_t{header[8]} << 24) | (std::uint64_t{header[9]} << 16) | (std::uint64_t{header[10]} << 8) |
               header[11];
        return true;
    }
    if (std::memcmp(header, "dns.", 4) == 0) {
        size = (std::uint64_t{header[11]} << 24) | (std::uint64_t{header[10]} << 16) | (std::uint64_t{header[9]} << 8) |
               header[8];
        return true;
    }
    return false;
}

}  // namespace

std::uint64_t UnsizedAuReader::claimedOversize(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char header[12];
    // A file shorter than 12 bytes gives a short read and counts as no AU header.
    bool whole = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    std::uint64_t size = 0;
    if (!whole || !headerSize(header, size))
        return 0;
    // 0x80000000 is returned as it is, while 0x7FFFFFFF and 0xFFFFFFFF both give 0.
    return size >= (std::uint64_t{1} << 31) && size != kUnknownSize ? size : 0;
}

UnsizedAuReader::~UnsizedAuReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SNDFILE* UnsizedAuReader::open(const std::string& path, SF_INFO& info)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return nullptr;
    struct stat status {};
    // The descriptor stays in fd_ on this failure, and the destructor closes it.
    if (fstat(fd_, &status) != 0)
        return nullptr;
    size_ = status.st_size;
    SF_VIRTUAL_IO io{length, seek, read, write, tell};
    // Opening already parses the header through the callbacks, so fd_ and size_ have to be set by
    // now.
    return sf_open_virtual(&io, SFM_READ, &info, this);
}

sf_count_t UnsizedAuReader::length(void* self) { return static_cast<UnsizedAuReader*>(self)->size_; }

sf_count_t UnsizedAuReader::seek(sf_count_t offset, int whence, void* self)
{
    auto* reader = static_cast<UnsizedAuReader*>(self);
    sf_count_t base = whence == SEEK_CUR ? reader->position_ : whence == SEEK_END ? reader->size_ : 0;
    if (base + offset < 0)
        return -1;
    reader->position_ = base + offset;
    return reader->position_;
}

sf_count_t UnsizedAuReader::read(void* buffer, sf_count_t count, void* self)
{
    auto* reader = static_cast<UnsizedAuReader*>(self);
    ssize_t got;
    // A read interrupted by a signal before it got any data is tried again, not taken for the end
    // of the file.
    do
        got = ::pread(reader->fd_, buffer, static_cast<std::size_t>(count), reader->position_);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    // The size field, wherever this read overlaps it, reads as "unknown".
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Each byte is tested separately because a read may start or stop inside the field: 4 bytes
    // read at position 10 have only buffer bytes 0 and 1 replaced. All ones read the same in
    // either byte order.
    for (sf_count_t at = kSizeField; at < kSizeField + 4; ++at)
        if (at >= reader->position_ && at < reader->position_ + got)
            bytes[at - reader->position_] = 0xFF;
    reader->position_ += got;
    return got;
}

sf_count_t UnsizedAuReader::write(const void*, sf_count_t, void*) { return 0; }

sf_count_t UnsizedAuReader::tell(void* self) { return static_cast<UnsizedAuReader*>(self)->position_; }
