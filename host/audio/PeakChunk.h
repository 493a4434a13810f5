// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libsndfile writes a PEAK chunk, stamped with the time of writing, into RF64 files of float
// samples even when asked not to (SFC_SET_ADD_PEAK_CHUNK covers WAV, AIFF and CAF only). So that
// the same render gives the same bytes, clearPeakTimestamp sets that stamp to 0 in a finished
// file: it looks for the chunk among the first bytes of the file (the header) and changes only
// the four bytes of its timestamp. Files without the chunk are left alone.

// fd: the finished file, open for reading and writing. Returns false when it could not write.
bool clearPeakTimestamp(int fd);
