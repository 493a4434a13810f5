// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/PeakChunk.h"

#include <cstdint>
#include <cstring>

#include <unistd.h>

bool clearPeakTimestamp(int fd)
{
    // The header of an RF64 file: "RF64", "ds64" and "fmt " chunks come before PEAK.
    unsigned char header[512];
    ssize_t got = pread(fd, header, sizeof header, 0);
    if (got < 20 || std::memcmp(header, "RF64", 4) != 0)
        return true;
    // Walk the chunks after "RF64" size "WAVE": id, 32-bit little-endian size, data (even length).
    std::size_t position = 12;
    while (position + 8 <= static_cast<std::size_t>(got)) {
        std::uint32_t size = static_cast<std::uint32_t>(header[position + 4]) |
                             static_cast<std::uint32_t>(header[position + 5]) << 8 |
                             static_cast<std::uint32_t>(header[position + 6]) << 16 |
                             static_cast<std::uint32_t>(header[position + 7]) << 24;
        if (std::memcmp(header + position, "data", 4) == 0)
            return true;
        if (std::memcmp(header + position, "PEAK", 4) == 0) {
            // version (4 bytes), then the timestamp.
            if (size < 8)
                return true;
            const unsigned char zero[4] = {0, 0, 0, 0};
            return pwrite(fd, zero, sizeof zero, static_cast<off_t>(position + 12)) == 4;
        }
        position += 8 + size + (size & 1u);
    }
    return true;
}
