/*
 * Writes the round's report under file number 1: a settings block, a column heading, one row per
 * track and an EOF line, after which the file is closed. Every item goes through WriteItem, and
 * every statement is followed by StatementCheck with its number, so an error surfaces at the
 * statement where a round would show it. The two entry points differ only in how file 1 is bound:
 * to a file opened by name or to an open descriptor.
 */
#include "report/report_writer.h"

#include <cstdint>
#include <vector>

#include "calc/calc_state.h"
#include "calc/conversions.h"
#include "report/file_ops.h"
#include "runtime/runtime.h"

namespace tc {

namespace {

// Writes the text as a whole line, with no zone advance, then checks the given statement.
void Line(const std::string& text, int line) {
    WriteItem(1, text, false, true);
    StatementCheck(line);
}

// Statements 156..198; file number 1 is open (or failed to open at 155).
void WriteBody() {
    const CalcSettings& s = Settings();
    Line("POINTERS", 156);
    Line("", 157);
    Line("Settings:", 158);
    Line(" Base offset$ = " + s.BaseOffset, 159);
    Line(" Strip amt$ = " + s.StripAmt, 160);
    Line(" Cntr opt = " + DecimalText(s.CntrOpt), 161);
    Line(" Cntr Base = " + DecimalText(s.CntrBase), 162);
    Line(" Endian opt = " + DecimalText(s.EndianOpt), 163);
    Line(" Negfix = " + DecimalText(s.Negfix), 164);
    Line(std::string(34, '-'), 165);
    Line("", 166);

    WriteItem(1, "Start$", true, false);
    WriteItem(1, "End$", true, false);
    WriteItem(1, "Track #", true, false);
    WriteItem(1, "Size$", false, true);
    StatementCheck(168);
    Line("", 169);

    // The track index is 32-bit, so tables past 32,767 tracks are written
    // whole with their numbers counting on.
    const TrackTables& t = Tables();
    const int64_t n = static_cast<int64_t>(t.PointerPieces.size()) - 1;
    // n is the last index of the pieces table. Rows 1 to n-1 are written because each row reads
    // the next start at row+1. With an empty table n is -1 and no row is written.
    for (int64_t row = 1; row <= n - 1; ++row) {
        const int32_t i = static_cast<int32_t>(row);
        StatementCheck(171);
        int32_t e = HexToLong(TableAt(t.TrackStarts, int64_t{i} + 1));
        StatementCheck(172);
        // The end is the next start minus one, wrapped to 32 bits. For example, a next start of
        // 8000 hex gives an end of 7FFF.
        e = Wrap32(int64_t{e} - 1);
        StatementCheck(173);
        const std::string endText = HexText(e, 8);
        StatementCheck(174);
        std::string number;
        // With CntrBase 0, rows count from 0, so row 1 is track 0, and hex numbers are unpadded.
        // Otherwise rows count from 1 and hex numbers are padded to 4 digits.
        if (s.CntrBase == 0)
            number = s.CntrOpt == 0 ? DecimalText(i - 1) : HexText(i - 1, 0);
        else
            number = s.CntrOpt == 0 ? DecimalText(i) : HexText(i, 4);
        StatementCheck(176);
        // The first three items advance to the next zone, and the size ends the line.
        WriteItem(1, TableAt(t.TrackStarts, i), true, false);
        WriteItem(1, endText, true, false);
        WriteItem(1, number, true, false);
        WriteItem(1, TableAt(t.TrackSizes, i), false, true);
        StatementCheck(194);
    }

    // The closing marker comes after the last row, and then file 1 is closed under statement 198.
    Line("EOF", 197);
    CloseFile(1);
    StatementCheck(198);
}

}  // namespace

void WriteReport(const std::string& fileName) {
    OpenFile(fileName, FileMode::Output, 1);
    StatementCheck(155);
    WriteBody();
}

void WriteReportToDescriptor(int fd) {
    OpenOutputDescriptor(fd, 1);
    StatementCheck(155);
    WriteBody();
}

}  // namespace tc
