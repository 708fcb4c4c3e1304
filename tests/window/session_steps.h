#pragma once
// The ways through a session that several window tests share, and the
// screens they expect on the way.
#include <string>
#include <vector>

#include "program_run.h"

namespace wt {

inline const std::vector<std::string> kBanner = {
    "Tallo Pointer Calculator", "V2.0, x86 Edition", "By 'Orlek'"};

// The intro: grey hexadecimal numbers scattered over black.
ScreenCheck IntroNumbers();
// The banner on rows 1-3 (light grey on blue, the rest of the screen black).
ScreenCheck Banner();
// Every cell in these colours (blanks only in the background).
ScreenCheck AllColours(int fg, int bg);
// Rows from..25 blank.
ScreenCheck BlankFrom(int row);
// The error box: caption in a double-line top edge, the three lines, the
// two buttons.
ScreenCheck ErrorBox(int error, int line, const std::string& words);
// The same screen seen unchanged for a while.
ScreenCheck Steady(Millis period);
// A screen different from this one.
ScreenCheck DifferentFrom(const TextCells& screen);

// One key ends the intro; Shift (which types nothing) ends the wait after
// it, until the banner shows.
TextCells ReachBanner(ProgramRun& run);
// From the banner: Shift until the run shows that the banner's wait took it
// (its scratch file names the work folder, or the folder row is up), then
// the folder row as the check wants it. Unlike PressUntil, no spare Shift
// follows, since that would end the folder wait as well.
TextCells ReachFolderWait(ProgramRun& run, const ScreenCheck& folderRow);
// From the banner on: Shift at every wait until the first question.
TextCells ReachFirstQuestion(ProgramRun& run);
// From the banner on: the first question, then Enter twice (empty offsets)
// until the pointer question is asked.
TextCells ReachPointerQuestion(ProgramRun& run);
// From the banner: empty offsets, "X" for the pointers.
void AskToLoad(ProgramRun& run);
// Types an answer and Enter, and waits for the question's row to show it
// and the next question to be asked.
TextCells Answer(ProgramRun& run, int row, const std::string& prompt, const std::string& answer,
                 int nextRow, const std::string& nextPrompt);
// From the first question: 70000, 8000 and "X" with no Input.txt.
TextCells ReachLoadErrorBox(ProgramRun& run);

// Writes a file of the given bytes, for the program to find.
void WriteText(const std::string& path, const std::string& text);

// A report as the program writes it: the lines, each ended with CR LF.
std::string ReportText(const std::vector<std::string>& lines);
std::string ReportOf(const std::string& baseOffset, const std::string& stripAmt,
                     const std::vector<std::string>& trackRows);
// Pointers 4, 8, C, ... as one run of count 4-digit pieces.
std::string PointerRun(int count);
// Their track rows with no base offset and no strip amount: each track
// starts at its pointer and is 3 long.
std::vector<std::string> PointerRunTrackRows(int count);

}  // namespace wt
