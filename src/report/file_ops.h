#pragma once
// Sequential text files under file numbers, and shell commands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tc {

inline constexpr int kZoneWidth = 14;
// Input files are read in blocks of this size; a field may cross a block.
inline constexpr std::size_t kReadChunk = 64 * 1024;

enum class FileMode { Output, Input };

// Input: only a regular file (a link to one is followed); anything else is
// refused with 68 without waiting on it. Output: a symbolic link in the
// name's place is refused with 70 and left as it is.
void OpenFile(const std::string& name, FileMode mode, int32_t fileNumber);
void WriteItem(int32_t fileNumber, std::string_view text, bool nextZone, bool endLine);
// Gives the next field; on some failures the caller's value is kept, so the
// target is passed in and only assigned when a field is delivered.
void ReadField(int32_t fileNumber, std::string& target);
// Gives the next line whole, without its line end: nothing is trimmed and
// commas and quotes are ordinary characters. 62 when nothing is left.
void ReadLine(int32_t fileNumber, std::string& target);
// Gives every byte from here to the file's physical end, line ends and
// bytes 26 included. 62 when nothing is left.
void ReadToEnd(int32_t fileNumber, std::string& target);
void CloseFile(int32_t fileNumber);
void CloseAllFiles();
// Binds a file number to a copy of an open descriptor, as output; the
// errors are those of OpenFile (52 for a descriptor that is not open).
void OpenOutputDescriptor(int fd, int32_t fileNumber);
// The same for an input descriptor (a pipe or standard input that the
// batch command opened itself).
void OpenInputDescriptor(int fd, int32_t fileNumber);
// Output files opened from now on gather their items and hand them to the
// system in large blocks, and their CloseFile reports a failed last block.
// For the batch command only: the window tool writes every item at once,
// so an error dialog finds all earlier items in the file.
void SetBlockWrites(bool on);
void DeleteFiles(const std::string& pattern);
void RunShellCommand(const std::string& command);

}  // namespace tc
