#pragma once
// Whole-file reads and crash-safe whole-file writes.
//
// WriteFileAtomic writes a temporary file beside the target, flushes and fsyncs it, renames it over
// the target and fsyncs the folder. A crash or power cut at any point leaves either the old file or
// the new one, never a mixture; a stray temporary from an interrupted write is harmless and is
// replaced by the next write.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/storage/Result.h"

namespace vq {

Result<std::string> ReadFileText(const std::filesystem::path& path);
// Returns false and fills *error (when given) on failure; the target is then unchanged.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);
// Scratch writes (a process whose files die with it: the run verifier's scratch folder): the write
// stays atomic (temporary file and rename, so readers never see half a file) but nothing is forced
// to disk, no fsync of the file or its folder. Process-wide; off by default.
void SetScratchWrites(bool on);
// Renames a damaged file out of the way to "<name>.corrupt-<n>" with the first free n; returns the
// new path, or an empty path (and *error) when the rename failed.
std::filesystem::path MoveAside(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace vq
