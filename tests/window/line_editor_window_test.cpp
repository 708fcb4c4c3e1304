// The answer editor in a real window: refused keys never show and never
// reach the stored value, and Backspace undoes what typing wrapped.
#include <gtest/gtest.h>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

std::string ReportLine(const std::string& report, int number) {
    size_t begin = 0;
    for (int i = 1; i < number && begin != std::string::npos; ++i) {
        begin = report.find("\r\n", begin);
        if (begin != std::string::npos) begin += 2;
    }
    if (begin == std::string::npos) return "(no line " + std::to_string(number) + ")";
    return report.substr(begin, report.find("\r\n", begin) - begin);
}

struct NumberCase {
    const char* prompt;
    const char* typed;
    const char* shown;       // what stays of it on the screen
    const char* reportLine;  // the settings line that shows what was stored
};

// The four number questions of one round, in order.
const NumberCase kNumbers[] = {
    {"Cntr opt (0=dec 1=hex):", "40000", "4000", " Cntr opt =  4000"},
    {"Cntr base (0 or 1):", "&HFFFFF", "&HFFFF", " Cntr Base = -1"},
    {"Endian opt (0=big 1=little):", "&H8000", "&H8000", " Endian opt = -32768"},
    {"Fix backwards pointers? ", "&O1777777", "&O177777", " Negfix = -1"},
};

TEST(LineEditorWindow, NumberAnswersKeepWhatTheEditorAccepted) {
    ProgramRun run;
    ReachBanner(run);
    ReachPointerQuestion(run);
    run.Keys({"Return"});
    for (int i = 0; i < 4; ++i) {
        const NumberCase& c = kNumbers[i];
        const int row = 6 + i;
        std::string prompt = c.prompt;
        prompt.erase(prompt.find_last_not_of(' ') + 1);
        run.WaitFor(std::string("the question \"") + c.prompt + "\"", AllOf({RowIs(row, prompt), BlankFrom(row + 1)}));
        run.Keys(ProgramRun::KeysOf(c.typed));
        run.WaitFor(std::string("the answer to \"") + c.prompt + "\"",
                    RowIs(row, std::string(c.prompt) + c.shown));
        run.Keys({"Return"});
    }
    run.WaitFor("the round's end", AllOf({RowIs(2, "Done!"), RowIs(3, "See 'Game_1.txt' for the pointers")}));
    const std::string report = ReadFile(run.WorkFolder() + "/Game_1.txt");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReportLine(report, 6 + i), kNumbers[i].reportLine);
}

TEST(LineEditorWindow, BackspaceUndoesTheWrapOfALongAnswer) {
    ProgramRun run;
    ReachBanner(run);
    ReachPointerQuestion(run);
    const std::string prompt = "Pointers ('X'=Load): ";
    const std::string typed = PointerRun(20);  // 80 digits: 59 on the row, 21 below
    run.Keys(ProgramRun::KeysOf(typed));
    run.WaitFor("the answer wrapped onto row 5",
                AllOf({RowIs(4, prompt + typed.substr(0, 59)), RowIs(5, typed.substr(59)), BlankFrom(6)}));
    run.Keys(std::vector<std::string>(40, "BackSpace"));
    const std::string kept = typed.substr(0, 40);
    run.WaitFor("the answer back on one row", AllOf({RowIs(4, prompt + kept), BlankFrom(5)}));
    // The line ends where the shortened answer ends: one empty row, then
    // the next question.
    run.Keys({"Return"});
    run.WaitFor("the next question", AllOf({RowIs(4, prompt + kept), RowIs(5, ""),
                                            RowIs(6, "Cntr opt (0=dec 1=hex):"), BlankFrom(7)}));
    run.Keys({"Return", "Return", "Return", "Return"});
    run.WaitFor("the round's end", AllOf({RowIs(2, "Done!"), RowIs(3, "See 'Game_1.txt' for the pointers")}));
    EXPECT_EQ(ReadFile(run.WorkFolder() + "/Game_1.txt"), ReportOf("", "", PointerRunTrackRows(10)));
}

}  // namespace
}  // namespace wt
