/*
 * Drives the calculator from start-up to exit as a fixed sequence of numbered statements, each
 * followed by StatementCheck with its number. It sizes three track tables, scatters random numbers
 * until a key arrives, shows a banner and finds the work folder. It then loops over rounds: asking
 * the settings, optionally loading pointers from Input.txt, computing tracks and writing
 * Game_N.txt. Branch conditions pass through Cond and get a StatementCheck of their own before the
 * branch is taken.
 */
#include "session/session.h"

#include <new>

#include "calc/calc_state.h"
#include "calc/conversions.h"
#include "console/clock_random.h"
#include "console/console.h"
#include "console/line_input.h"
#include "report/file_ops.h"
#include "report/report_writer.h"
#include "runtime/runtime.h"
#include "session/statement.h"
#include "session/work_folder.h"

namespace tc {

namespace {

SessionState g_session;

// Replaces the table's contents with two empty entries; an allocation failure becomes runtime
// error 257 instead of leaving as bad_alloc.
void CreateTwoElements(TextTable& array) {
    try {
        array.assign(2, TableText());
    } catch (const std::bad_alloc&) {
        RaiseError(257);
    }
}

std::string GameText(int16_t number) { return TrimLeft(DecimalText(number)); }

}  // namespace

SessionState& Session() { return g_session; }

// With folder "/home/u" and name "Input.txt" the result is "/home/u/Input.txt".
std::string InWorkFolder(const std::string& folder, const std::string& name) {
    // No folder found: the bare name, in the process's own folder, and never
    // the root.
    if (folder.empty()) return name;
    return folder + "/" + name;
}

void RunSession() {
    CalcSettings& s = Settings();
    TrackTables& t = Tables();
    SessionState& session = g_session;
    std::string numberText;
    int16_t row = 0;
    int16_t column = 0;
    std::string path;

    // Start-up.
    STATEMENT(10, CreateTwoElements(t.PointerPieces));
    STATEMENT(11, CreateTwoElements(t.TrackStarts));
    STATEMENT(12, CreateTwoElements(t.TrackSizes));
    // A nonzero value makes FindWorkFolder write pwd's output into a private scratch folder
    // instead of dir.txt in the current folder.
    STATEMENT(20, session.UseSharedFolder = 1);
    STATEMENT(22, SetTitle("TalloCalc 2.0"));
    STATEMENT(33, ClearScreen());
    STATEMENT(35, SeedRandom(ClockSeconds()));

    // Intro: numbers scattered at random until a key is pressed.
    for (;;) {
        StatementCheck(36);
        // WholePart of the scaled random number plus one, shown in hex; for example 37.9 gives 37,
        // then 38.
        STATEMENT(37, numberText = HexTextOfReal(WholePart(NextRandom() * 256.0f) + 1));
        // The same form gives the row and column, for example 12.5 gives 12, then 13; Wrap16
        // brings each into int16_t.
        STATEMENT(38, row = Wrap16(RoundToInteger(WholePart(NextRandom() * 25.0f) + 1)));
        STATEMENT(39, column = Wrap16(RoundToInteger(WholePart(NextRandom() * 40.0f) + 1)));
        STATEMENT(40, MoveCursor(row, column));
        STATEMENT(41, PrintLine(numberText));
        const bool keyPressed = Cond(!PollKey().empty());
        // Statement 42 is checked on every pass, including the one that leaves the loop.
        StatementCheck(42);
        if (keyPressed) break;
    }
    STATEMENT(44, WaitKey());

    // Banner.
    STATEMENT(45, ClearScreen());
    STATEMENT(46, SetColours(7, 1));
    STATEMENT(47, PrintLine("Tallo Pointer Calculator"));
    STATEMENT(48, PrintLine("V2.0, x86 Edition"));
    STATEMENT(49, PrintLine("By 'Orlek'"));
    STATEMENT(50, WaitKey());
    STATEMENT(52, session.GameNumber = 1);
    STATEMENT(53, session.WorkFolder = FindWorkFolder());

    // Rounds, until Escape is the oldest key pending when one ends.
    for (;;) {
        StatementCheck(55);
        STATEMENT(56, WaitKey());
        STATEMENT(57, ClearScreen());
        STATEMENT(59, AskQuestion("Base offset$: ", s.BaseOffset));
        STATEMENT(60, AskQuestion("Strip amt$: ", s.StripAmt));
        STATEMENT(61, PrintLine(""));
        // Only the exact text "X" loads; the line read at 68 then replaces the typed text.
        STATEMENT(63, AskQuestion("Pointers ('X'=Load): ", s.PointerText));
        const bool load = Cond(s.PointerText == "X");
        StatementCheck(64);
        if (load) {
            STATEMENT(66, path = InWorkFolder(session.WorkFolder, "Input.txt"));
            // File number 1 is closed again before the round goes on, so it is free for the next
            // round.
            STATEMENT(67, OpenFile(path, FileMode::Input, 1));
            STATEMENT(68, ReadField(1, s.PointerText));
            STATEMENT(69, CloseFile(1));
        }
        STATEMENT(72, PrintLine(""));
        STATEMENT(73, AskQuestion("Cntr opt (0=dec 1=hex):", s.CntrOpt));
        STATEMENT(74, AskQuestion("Cntr base (0 or 1):", s.CntrBase));
        STATEMENT(75, AskQuestion("Endian opt (0=big 1=little):", s.EndianOpt));
        STATEMENT(76, AskQuestion("Fix backwards pointers? ", s.Negfix));
        STATEMENT(77, ClearScreen());
        STATEMENT(78, PrintLine("Calculating..."));
        // WriteReport follows these two calls, which compute the tables it writes out.
        STATEMENT(80, SplitPointers());
        STATEMENT(81, ComputeTracks());
        STATEMENT(82, path = InWorkFolder(session.WorkFolder,
                                          "Game_" + GameText(session.GameNumber) + ".txt"));
        STATEMENT(83, WriteReport(path));
        STATEMENT(85, PrintLine("Done!"));
        STATEMENT(86, PrintLine("See 'Game_" + GameText(session.GameNumber) +
                                ".txt' for the pointers"));
        // The game number goes up only after the report and message have used it, so the next
        // round writes a new file.
        STATEMENT(87, session.GameNumber = Wrap16(session.GameNumber + 1));
        // Any other pending key lets the loop go on to the next round, where WaitKey waits again.
        const bool escape = Cond(PollKey() == CharText(27));
        StatementCheck(88);
        if (escape) break;
    }
    STATEMENT(89, EndProgram());
}

}  // namespace tc
