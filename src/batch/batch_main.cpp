// tallocalc-report: the pointer report of a round, from the command line,
// and the steps around it that rippers take: tables read from game files,
// address maps, CSV/TSV/JSON, tracks cut out, a picture of the bank.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_run.h"

#ifndef TALLOCALC_VERSION
#define TALLOCALC_VERSION "unknown"
#endif

namespace {

constexpr const char* kHelp =
    "Usage: tallocalc-report --base HEX --strip HEX --pointers TEXT [OPTION]...\n"
    "       tallocalc-report --base HEX --strip HEX [--pointers-file] FILE [OPTION]...\n"
    "       tallocalc-report --rom FILE --table-at OFFSET --count N --map NAME [OPTION]...\n"
    "\n"
    "Works out the tracks of a music pointer table (start, end, number, size) and\n"
    "writes them as the pointer report of a TalloCalc round, byte for byte, or as\n"
    "CSV, TSV or JSON. Can read the table from a game file, work out the base and\n"
    "strip from a console's address map, cut the tracks out and draw the bank.\n"
    "\n"
    "Input:\n"
    "  --base HEX            base offset added to every pointer\n"
    "  --strip HEX           strip amount subtracted from every pointer first\n"
    "  --pointers TEXT       the pointers as hex digits, four a pointer\n"
    "  --pointers-file FILE  the same from FILE; '-' is standard input (also as\n"
    "                        the one argument after the options)\n"
    "  --cntr-opt N          track numbers in the report: 0 decimal, other hex\n"
    "  --cntr-base N         first track number: 0 counts from 0, other from 1\n"
    "  --endian-opt N        pointers: 0 big-endian, other little-endian\n"
    "  --negfix N            negative sizes in the report: 0 as 8 hex digits, other\n"
    "                        with a minus sign\n"
    "  --end HEX             the last pointer is a track too, ending at HEX - 1\n"
    "                        (an address like the Start column, not a pointer)\n"
    "  --as-typed            take --base, --strip and the pointers exactly as a\n"
    "                        round takes typed answers (no checks; a file gives its\n"
    "                        first field, as the answer X loads Input.txt); what a\n"
    "                        round shows in its error box is printed as\n"
    "                        'line 223: error 9: Subscript out of range'\n"
    "\n"
    "Game file:\n"
    "  --rom FILE            the game file\n"
    "  --table-at OFFSET     read --count 16-bit pointers (2N bytes) at OFFSET\n"
    "  --lo-table OFFSET --hi-table OFFSET\n"
    "                        a split table: low bytes at one offset, high bytes at\n"
    "                        the other (read big-endian)\n"
    "  --count N             pointers in the table, 1 to 1000000 (decimal)\n"
    "  --map NAME            base and strip from an address map (no --base/--strip):\n"
    "                        lorom:BANK, hirom:BANK, exhirom:BANK, gb:BANK,\n"
    "                        nes:BANK[,SIZE[,WINDOW]]; sets --endian-opt 1 unless\n"
    "                        given; pointers outside the map's window are flagged\n"
    "  --header BYTES        file header added to the base (hex; 0 for none) in\n"
    "                        place of the map's own detection\n"
    "  --extract DIR         write each track to DIR/track_<n>.bin, with\n"
    "                        DIR/manifest.json (needs --rom)\n"
    "  --plot FILE.svg       draw the tracks over the bank as an SVG picture\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE     write to FILE, replaced only once complete; '-' is\n"
    "                        standard output (the default); /dev/stdout and\n"
    "                        /dev/fd/N are written as opened (>> appends)\n"
    "  --format F            report (default), csv, tsv or json\n"
    "  --sizes S             table (default): a track ends one before the next\n"
    "                        pointer's start; sorted: one before the next higher\n"
    "                        start (csv, tsv, json only)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    end of the options\n"
    "\n"
    "HEX and OFFSET: 1 to 8 hex digits, optionally after 0x, 0X or $. Pointers:\n"
    "hex digits in tokens separated by spaces, line ends or commas, each token\n"
    "optionally after 0x, 0X or $; the digits are joined and must make whole\n"
    "4-digit pointers ('80 12 8A 40' is 80128A40), every token as wide as the\n"
    "first: 2 digits (bytes) or a multiple of 4. N: a decimal number from\n"
    "-32768 to 32767, &H with up to 4 hex digits or &O with up to 6 octal digits.\n"
    "\n"
    "CSV and TSV: a header 'track,start,end,size,flags', then a line a track;\n"
    "JSON: {\"settings\": {...}, \"tracks\": [{\"track\": 0, \"start\": ..., ...}]}.\n"
    "Numbers in decimal; flags: duplicate, backwards, outside, open.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, a track could\n"
    "not be cut out, or (with --as-typed) the round reported errors; 2 wrong\n"
    "usage, invalid input, or an output that is an input or another output\n"
    "(nothing is written).\n";

// Help and version text: a failed write of it is a failure too.
int PrintText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tallocalc-report: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const tc::BatchCommandLine line =
            tc::ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
        switch (line.action) {
            case tc::BatchCommandLine::Action::Help:
                return PrintText(kHelp);
            case tc::BatchCommandLine::Action::Version:
                return PrintText(std::string("tallocalc-report (TalloCalc) ") + TALLOCALC_VERSION +
                                 "\n");
            case tc::BatchCommandLine::Action::Usage:
                std::fprintf(stderr, "tallocalc-report: %s\n", line.message.c_str());
                return 2;
            case tc::BatchCommandLine::Action::Run:
                break;
        }
        return tc::RunBatch(line.options);
    } catch (const std::bad_alloc&) {
        std::fputs("tallocalc-report: out of memory\n", stderr);
        return 1;
    }
}
