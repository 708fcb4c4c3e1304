#pragma once
// The round's report as the window writes it, item by item through the
// file statements, so that an error box finds every earlier item in the
// file. The batch command writes the same bytes at once through
// batch/report_format.
#include <string>

namespace tc {

// Writes the round's report under file number 1 (statements 155..198).
void WriteReport(const std::string& fileName);
// The same report into an open descriptor, which statement 155 binds to
// file number 1 in place of opening a file by name (the batch command's
// standard output). The descriptor itself stays open.
void WriteReportToDescriptor(int fd);

}  // namespace tc
